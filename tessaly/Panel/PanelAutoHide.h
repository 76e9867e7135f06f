#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWindow;

namespace tessaly {

class AppSettings;
class HistoryPanelController;
class PanelWindowSystem;

// The panel goes away by itself when the user turns to something else: a click into another
// of our windows, another program's window becoming active, or the settings window coming
// forward. Pinning, an open sheet or menu of the panel (the presentation count) and a panel in
// motion hold it up. Started and stopped by the panel controller. Main thread.
class PanelAutoHide : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        HistoryPanelController *controller = nullptr;
        AppSettings *settings = nullptr;
        PanelWindowSystem *windowSystem = nullptr;
        qint64 ownPid = 0;
        // Windows of ours that belong to the panel without having been opened from it (the
        // anchor tab, a capture overlay): clicks into them keep it up. What was opened from the
        // panel counts by itself (see OwnWindows).
        std::function<bool(QWindow *)> isPanelOwnWindow;
    };

    // Why an automatic hide does not happen.
    enum class Hold { none, pinned, presentation, notAtRest, ownWindow, ownApplication, notSettingsWindow };

    explicit PanelAutoHide(Dependencies dependencies, QObject *parent = nullptr);
    ~PanelAutoHide() override;

    bool watchersRunning() const { return m_watching; }
    bool monitorInstalled() const { return m_monitor; }

    void startAutoHideWatchers();
    void installMonitor();
    void stopAutoHide();

    // The rules, each answering what holds the panel (Hold::none hides it).
    Hold outsideClickHold(QWindow *clicked);
    Hold activationHold(std::optional<qint64> activePid);
    Hold keyWindowHold(QWindow *window);
    // After a drag of screenshots out of the panel ended.
    void autoHidePanel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hideUnlessHeld(Hold hold);
    Hold commonHold();

    Dependencies m_deps;
    bool m_watching = false;
    bool m_monitor = false;
    QMetaObject::Connection m_activation;
    QMetaObject::Connection m_keyWindow;
};

} // namespace tessaly
