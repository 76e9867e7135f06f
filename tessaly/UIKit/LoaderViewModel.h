#pragma once

#include <QObject>
#include <QString>

namespace tessaly {

class ScreenshotStore;

// The one-line status of the launch loader while the library loads. It reads two facts, each
// handed in by the composition root together with its change notice: whether the library store
// has finished its first load, and whether the sync progress has settled.
class LoaderViewModel : public QObject {
    Q_OBJECT
public:
    explicit LoaderViewModel(QObject *parent = nullptr);

    // "Loading your screenshots…" until the first load finished, then "Ready" when the sync
    // progress is settled and "Checking sync status…" while it is not.
    static QString statusText(bool hasLoadedInitial, bool isSettled);
    QString statusText() const { return statusText(m_hasLoadedInitial, m_isSettled); }

    // Reads whether the first load finished from `store`, now and on every change.
    void follow(const ScreenshotStore &store);
    void setHasLoadedInitial(bool value);
    void setIsSettled(bool value);

Q_SIGNALS:
    void statusTextChanged(const QString &text);

private:
    void update(bool &field, bool value);

    bool m_hasLoadedInitial = false;
    bool m_isSettled = false;
};

} // namespace tessaly
