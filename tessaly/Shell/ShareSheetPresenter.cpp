/*
 * Brings one file to the share choices in the history panel. shareScreenshot() fetches the
 * screenshot, picks an image path, has a detached task make an export copy and ends in present(),
 * which presentShareSheet() calls directly. present() takes the hooks as a parameter, so the
 * coroutine can pass its own copy of them.
 */
#include "tessaly/Shell/ShareSheetPresenter.h"

#include "Core/Logging.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Export/ShareExportCopy.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"

#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcShareSheet, "sharing")

ShareSheetPresenter::ShareSheetPresenter(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

std::optional<QString> ShareSheetPresenter::imagePath(const Screenshot &shot)
{
    // An empty path counts as missing: an original of "" with a thumbnail of "t.png" gives
    // "t.png".
    if (shot.originalPath && !shot.originalPath->isEmpty())
        return AppFileLocations::displayImagePath(*shot.originalPath);
    if (shot.thumbnailPath && !shot.thumbnailPath->isEmpty())
        return *shot.thumbnailPath;
    return std::nullopt;
}

namespace {

void present(const ShareSheetPresenter::Dependencies &deps, const QString &file)
{
    if (deps.presentHistoryPanel)
        deps.presentHistoryPanel();
    HistoryPanel *panel = deps.historyPanel ? deps.historyPanel() : nullptr;
    if (!panel || !panel->window() || !panel->window()->feed()) {
        qCCritical(lcShareSheet) << "presentShareSheet: history panel has no content view";
        return;
    }
    QPointer<HistoryPanelWindow> window = panel->window();
    const auto show = [window, file] {
        // Tested again because this may run only after a slide, when the window or its feed may be
        // gone.
        if (window && window->feed())
            window->feed()->presentShareSheet(file);
    };
    if (!panel->isAnimating()) {
        show();
        return;
    }
    // The choices open beside the panel's corner, so they wait for the panel to be in place; a
    // slide that ends hidden shows nothing.
    auto *waiting = new QObject(window);
    HistoryPanelController &controller = panel->controller();
    // The waiting object is the context of both connections, so deleting it on either signal ends
    // both, and a later reveal does not open the choices again. As the window's child it also goes
    // when the window does.
    QObject::connect(&controller, &HistoryPanelController::revealCompleted, waiting, [waiting, show] {
        show();
        waiting->deleteLater();
    });
    QObject::connect(&controller, &HistoryPanelController::hideCompleted, waiting, &QObject::deleteLater);
}

} // namespace

void ShareSheetPresenter::presentShareSheet(const QString &file)
{
    present(m_deps, file);
}

QCoro::Task<> ShareSheetPresenter::shareScreenshot(QUuid id)
{
    // The hooks are the task's own: it may outlive the presenter.
    const Dependencies deps = m_deps;
    std::optional<Screenshot> shot;
    if (deps.fetchScreenshot) {
        QCoro::Task<std::optional<Screenshot>> fetching = deps.fetchScreenshot(id);
        shot = co_await std::move(fetching);
    }
    const std::optional<QString> path = shot ? imagePath(*shot) : std::nullopt;
    if (!path) {
        if (deps.presentHistoryPanel)
            deps.presentHistoryPanel();
        co_return;
    }
    // Comes before the copy, so no plain picture of a redacted screenshot is written out for
    // sharing.
    if (shot->hasRedactions()) {
        if (deps.openScreenshot)
            deps.openScreenshot(id);
        co_return;
    }
    const QString name = shot->displayName();
    const QString source = *path;
    // The task captures two strings by value and nothing of the presenter.
    auto copying = runDetached(
        TaskPriority::userInitiated, [source, name] { return ShareExportCopy::makeShareExportCopy(source, name); });
    const QString copy = co_await copying;
    present(deps, copy);
}

} // namespace tessaly
