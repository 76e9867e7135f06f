#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace tessaly {

class FeedThumbnailLoader;
class JunkTriageModel;
class JunkTriageView;
class ScreenshotStore;

// Opens the junk triage window over the library store: one window at a time, a new model and a
// fresh scan on every opening, everything dropped when the window closes. Main thread.
class JunkTriagePresenter : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<bool(const QString &)> isFeatureEnabled;
        // Hands the window to the program's window bookkeeping before it shows; unset: shown alone.
        std::function<void(QWidget *)> present;
    };

    explicit JunkTriagePresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~JunkTriagePresenter() override;

    // Raises the open window, or opens a new one over `store`; nothing without a store.
    void open(ScreenshotStore *store);
    JunkTriageView *view() const;

private:
    Dependencies m_deps;
    QPointer<JunkTriageView> m_view;
};

} // namespace tessaly
