#pragma once

#include <QObject>

#include <functional>

namespace tessaly {

class HistoryPanelSurface;

// The one way the history panel is asked for (status item, panel hot key, end of a capture, hot
// edge, anchor tab, launch): makes sure the window exists, remembers a pin, slides the panel in,
// activates the application and counts the opening. Main thread.
class HistoryPanelPresenter : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Null while the panel area does not exist: presentations then stop after the log line.
        HistoryPanelSurface *surface = nullptr;
        // The composition root reports ready.
        std::function<bool()> servicesReady;
        // The panel's root content has been installed.
        std::function<bool()> contentInstalled;
    };

    explicit HistoryPanelPresenter(Dependencies dependencies, QObject *parent = nullptr);

    void presentHistoryPanel(bool pinned, bool continuingDrag);
    // The panel window, made when the services are ready and the content is installed.
    bool ensureHistoryPanelWindow();
    // The anchor tab's reveal: pinned, unless an animation runs.
    void revealFromAnchor(bool continuingDrag);
    // The panel hot key: a shown panel hides, a hidden one shows pinned.
    void togglePanel();

    bool isPanelShown() const;

private:
    Dependencies m_deps;
};

} // namespace tessaly
