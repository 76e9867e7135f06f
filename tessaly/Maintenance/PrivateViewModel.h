#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

namespace tessaly {

class ScreenshotStore;

// The private list's model: the store it reads `privateScreenshots` from and the one action of
// the list, moving a screenshot back to the main library. The list keeps no copy: a row leaves
// when the store publishes the change. Main thread.
class PrivateViewModel : public QObject {
    Q_OBJECT
public:
    explicit PrivateViewModel(ScreenshotStore &store, QObject *parent = nullptr);

    ScreenshotStore *store() const { return m_store; }

    // Marks the screenshot not private (with its analytics event); returns at once. A failed
    // write is logged by the store and the row stays.
    void remove(const QUuid &id);
    QCoro::Task<bool> removeNow(QUuid id);
    // Records "private_list_opened"; each time the list appears.
    static void trackOpened();

Q_SIGNALS:
    void removeFinished(const QUuid &id, bool written);

private:
    QPointer<ScreenshotStore> m_store;
};

} // namespace tessaly
