#pragma once

// The program's history panel slid in with a row of its feed selected, for the x11 tests that
// act on a row of the running program's panel.

#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/support/TaskWait.h"

#include <QWindow>

namespace tessaly::test {

// The panel slid in with `shot`'s row selected in its feed, the panel active; its feed, or null.
inline FeedViewModel *showPanelWithRowSelected(TrayApplication &app, const Screenshot &shot)
{
    HistoryPanel *panel = app.historyPanel();
    if (!panel->createWindow())
        return nullptr;
    panel->slideIn(false);
    if (!processEventsUntil([&] {
            return panel->isPanelShown() && !panel->isAnimating() && panel->window()->windowHandle()->isExposed();
        }, eventDeadlineMs))
        return nullptr;
    FeedViewModel *feed = panel->viewModel();
    const auto listed = [&] { return feedRow(*feed, shot.id()); };
    if (!processEventsUntil([&] { return listed().has_value(); }, eventDeadlineMs))
        return nullptr;
    feed->selectSingle(*listed());
    panel->window()->activateWindow();
    return feed;
}

} // namespace tessaly::test
