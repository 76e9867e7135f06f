/*
 * Runs a share from the request to the end of its dialog. shareScreenshot has the manager make the
 * share, wires the dialog's services to the cloud and calls present; a failure on the way ends in
 * one alert. present records the clipboard change count, shows the dialog and routes its possible
 * endings into complete, which runs once per dialog. The list of active dialogs and the clipboard
 * counter are shared by the whole process.
 */
#include "tessaly/Feed/SharePresenter.h"

#include "Core/Clock.h"
#include "Core/ErrorDescription.h"
#include "Platform/Cloud/CloudService.h"
#include "Sharing/ShareFailureClassification.h"
#include "Sharing/ShareLink.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/FirstValueMilestones.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Feed/PanelHold.h"
#include "tessaly/Feed/ShareDialog.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>

#include <memory>
#include <vector>

namespace tessaly {

namespace {

// One dialog on screen and its unit of the panel's hold (given up early to a newer dialog).
struct ShownDialog {
    // Becomes null by itself when the dialog is deleted.
    QPointer<ShareDialog> dialog;
    std::shared_ptr<PanelHold> hold;
};

// An entry goes in when present has built its dialog and comes out at the end of complete.
std::vector<std::shared_ptr<ShownDialog>> &activeDialogs()
{
    static std::vector<std::shared_ptr<ShownDialog>> dialogs;
    return dialogs;
}

quint64 &clipboardChanges()
{
    static quint64 changes = 0;
    return changes;
}

// Connects once per process, at the first call that finds a clipboard. Changes before that are not
// counted, which does no harm because only differences between two counts matter.
void followClipboard()
{
    static bool following = false;
    if (following || !QGuiApplication::clipboard())
        return;
    following = true;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [] { ++clipboardChanges(); });
}

// The dialog ended: closed, stopped or failed.
void complete(const std::shared_ptr<ShownDialog> &shown, const SharePresenter::Presentation &presentation,
    const QUrl &link, quint64 changesAtPresentation, bool stopped, bool sharedWhenClosed,
    std::exception_ptr error)
{
    qCInfo(ShareManager::logger()).noquote()
        << QStringLiteral("cloud sharing dialog completed, error: %1").arg(error ? 1 : 0);
    // Asked before the callbacks below run, so nothing they put on the clipboard can affect the
    // answer.
    const bool copied = SharePresenter::linkWasCopied(link, changesAtPresentation);
    // Closing a dialog that shares with nobody is the user's cancel: it counts only when the link
    // left with the user.
    const bool success = !error && !stopped && (sharedWhenClosed || copied);
    if (error && presentation.onFailure)
        presentation.onFailure(error);
    if (success) {
        TelemetryService::track(QStringLiteral("share_completed"),
            { { QStringLiteral("destination"), QStringLiteral("cloud_link") },
                { QStringLiteral("item_count_bucket"), AnalyticsBucket::smallCount(1) } });
        // Without a clock in the presentation, the system's UTC time is used.
        const QDateTime now
            = presentation.clock ? presentation.clock->now() : QDateTime::currentDateTimeUtc();
        FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstShare, now);
        // A copied link gets the toast and onSuccess is not called; the two never come together.
        if (copied)
            ToastHUD::shared().show(ToastKind::copied());
        else if (presentation.onSuccess)
            presentation.onSuccess();
    }
    // Comes after the callbacks, so the panel is still held, unless a newer dialog took over, and
    // this dialog still counts as active while they run.
    shown->hold->release();
    std::erase(activeDialogs(), shown);
}

} // namespace

quint64 SharePresenter::clipboardChangeCount()
{
    followClipboard();
    return clipboardChanges();
}

bool SharePresenter::linkWasCopied(const QUrl &link, quint64 clipboardChangesAtPresentation)
{
    // With a count of 4 at presentation, copying the link makes it 5 and the text is compared. If
    // the count is still 4, the answer is false even when an earlier copy of the same link is on
    // the clipboard.
    if (link.isEmpty() || clipboardChangeCount() == clipboardChangesAtPresentation)
        return false;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Must use the same encoding as the copyToClipboard service in shareScreenshot, or a copied
    // link would not be recognised.
    return clipboard && clipboard->text().trimmed() == link.toString(QUrl::FullyEncoded);
}

int SharePresenter::activeCount()
{
    return int(activeDialogs().size());
}

ShareDialog *SharePresenter::present(Presentation presentation)
{
    // Checked before anything is created or held, so the throw leaves nothing to undo.
    const QUrl link = ShareLink::fromShareURL(presentation.share.url);
    if (link.isEmpty())
        throw ShareManager::ShareError(ShareManager::ShareError::Kind::noShareURL);
    // Taken before the dialog exists, so a copy made in it always raises the count above this
    // value. This call also starts the counting if nothing has yet.
    const quint64 changesAtPresentation = clipboardChangeCount();

    // A newer dialog takes over the hold of the older ones; they stay until they end.
    for (const std::shared_ptr<ShownDialog> &earlier : activeDialogs())
        earlier->hold->release();

    auto *model = new ShareDialogModel(presentation.share, presentation.services);
    auto *dialog = new ShareDialog(model, presentation.parent);
    // The dialog deletes itself after closing, so the returned pointer is good only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->placeBeside(presentation.anchor);
    auto shown = std::make_shared<ShownDialog>(ShownDialog { dialog, PanelHold::take(presentation.holdPanel) });
    activeDialogs().push_back(shown);

    // Shared, because the handlers below hold separate copies of end and must see the same flag.
    auto ended = std::make_shared<bool>(false);
    // The first ending wins. The handlers overlap: a failure closes the dialog, which emits
    // finished and later destroyed, and those two calls then do nothing.
    const auto end = [shown, presentation, link, changesAtPresentation, ended](
                         bool stopped, bool shared, std::exception_ptr error) {
        if (*ended)
            return;
        *ended = true;
        complete(shown, presentation, link, changesAtPresentation, stopped, shared, error);
    };
    // end has to run before close: closing emits finished, which would otherwise record the ending
    // first and without the error.
    QObject::connect(model, &ShareDialogModel::failed, dialog, [dialog, end](std::exception_ptr error) {
        end(false, false, error);
        dialog->close();
    });
    QObject::connect(model, &ShareDialogModel::stopped, dialog, [dialog, end] {
        end(true, false, nullptr);
        dialog->close();
    });
    // The model is the dialog's child, so it is still alive when the dialog emits finished.
    QObject::connect(dialog, &QDialog::finished, dialog,
        [model, end](int) { end(model->hasStopped(), model->isShared(), nullptr); });
    // Destroyed without being closed (its parent window went): the presentation ends all the same.
    QObject::connect(dialog, &QObject::destroyed, [end] { end(false, false, nullptr); });
    dialog->open();
    return dialog;
}

// Exceptions are kept in failure instead of leaving the task, so the hold is released and the
// alert shown on one path.
QCoro::Task<> SharePresenter::shareScreenshot(Flow flow, QUuid id)
{
    std::exception_ptr failure;
    std::optional<CloudShare> share;
    // Held for the whole flow: the panel stays while the seal and the share are made.
    std::shared_ptr<PanelHold> preparing = PanelHold::take(flow.holdPanel);
    try {
        if (!flow.manager)
            throw ShareManager::ShareError(ShareManager::ShareError::Kind::notConfigured);
        ShareManager manager(*flow.manager);
        // A weak pointer, since the store can go away while the seal is being made; the commit
        // then answers false.
        QPointer<ScreenshotStore> store = flow.store;
        QCoro::Task<CloudShare> sharing
            = manager.share(id, [store](ScreenshotSealing::RenderedSeal seal) -> QCoro::Task<bool> {
                  if (!store)
                      co_return false;
                  QCoro::Task<bool> committing = store->commitSeal(std::move(seal), false);
                  co_return co_await committing;
              });
        share = co_await sharing;
    } catch (...) {
        failure = std::current_exception();
    }
    // present takes a hold of its own, and nothing is awaited between the two.
    preparing->release();
    if (!failure) {
        ShareManager::Dependencies deps = *flow.manager;
        Presentation presentation;
        presentation.share = *share;
        presentation.parent = flow.parent;
        presentation.clock = flow.clock;
        presentation.holdPanel = flow.holdPanel;
        presentation.anchor = flow.anchor;
        CloudService *cloud = deps.container;
        QPointer<CloudService> guardedCloud(cloud);
        // If the cloud service is gone, the save answers with an error instead of a share. The
        // model turns that into failed, end passes it to onFailure, and the user sees the same
        // alert as for a share that could not be made.
        presentation.services.saveShare
            = [guardedCloud](CloudShare changed) -> QCoro::Task<CloudResult<CloudShare>> {
            if (!guardedCloud)
                co_return CloudError::make(CloudErrorCode::notAuthenticated);
            QCoro::Task<CloudResult<CloudShare>> saving = guardedCloud->privateDatabase().saveShare(changed);
            co_return co_await saving;
        };
        // Carries its own copy of the dependencies, because the dialog outlives this flow, and
        // makes a new manager for the stop.
        presentation.services.stopSharing = [deps, id]() -> QCoro::Task<> {
            ShareManager manager(deps);
            QCoro::Task<> stopping = manager.stopSharing(id);
            co_await stopping;
        };
        presentation.services.copyToClipboard = [](QUrl link) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(link.toString(QUrl::FullyEncoded));
        };
        QWidget *parent = flow.parent;
        presentation.onFailure = [parent](std::exception_ptr error) { showCouldNotShare(parent, error); };
        try {
            present(std::move(presentation));
            co_return;
        } catch (...) {
            // Reached when the new share has no usable link: present throws and the alert below
            // reports it.
            failure = std::current_exception();
        }
    }
    showCouldNotShare(flow.parent, failure);
}

// Serves both a share that could not be made and a dialog that ended with an error; it logs and
// reports the failure before showing it.
void SharePresenter::showCouldNotShare(QWidget *parent, std::exception_ptr error)
{
    qCWarning(ShareManager::logger()).noquote()
        << QStringLiteral("share failed: %1").arg(describeError(error));
    reportShareFailure(error);
    auto *alert = new QMessageBox(QMessageBox::Warning, QObject::tr("Couldn't Share"),
        couldNotShareMessage(error), QMessageBox::Ok, parent);
    alert->setObjectName(QLatin1String(alertObjectName));
    alert->setTextFormat(Qt::PlainText);
    // open() returns at once, so the alert has to outlive this function and frees itself when
    // closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

} // namespace tessaly

namespace tessaly {

// The wording comes from shareFailureMessage, so the alert has no texts of its own for single
// errors.
QString SharePresenter::couldNotShareMessage(std::exception_ptr error)
{
    return shareFailureMessage(error);
}

} // namespace tessaly
