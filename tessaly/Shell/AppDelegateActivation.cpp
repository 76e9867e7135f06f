/*
 * Finishes the onboarding and answers events that reach the running program: activation, a
 * relaunch, a retry request and the lookup of a screenshot to open. The onboarding's end is one
 * synchronous pass in which the settings change first, because the panel and prewarm steps after
 * it depend on them. The other methods start or are coroutines, so they hold the delegate or the
 * store through a QPointer across waits. Platform hooks and handed-over services are tested before
 * use, and an absent one skips its step.
 */
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/App/InProcessNotificationCenter.h"

#include "Core/Logging.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcFocus, "focus")
TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

// ---- onboarding -------------------------------------------------------------------------------

void AppDelegate::onboardingFinished()
{
    qCInfo(lcCapture) << "onboardingFinished: onboarding done";
    // The panel follows the onboarding setting itself and may slide in as soon as it changes; a
    // second reveal from here would start that slide over from the hidden edge.
    bool revealAnnounced = false;
    QMetaObject::Connection revealWatch;
    // Both ends live on the main thread, so the slot runs inside the post itself: a reveal set off
    // by the setters or the window's closing is known before the check further down.
    if (m_notificationCenter)
        revealWatch = connect(m_notificationCenter, &InProcessNotificationCenter::posted, this,
            [&revealAnnounced](const QString &name, const QVariantMap &) {
                if (name == QLatin1String("tessaly.panelWillReveal"))
                    revealAnnounced = true;
            });
    if (appSettings) {
        appSettings->setDesktopOnboardingDone(true);
        appSettings->setDesktopOnboardingStep(0);
    }
    if (m_platform.closeOnboardingWindow)
        m_platform.closeOnboardingWindow();
    // The slot writes to a local by reference, so it must be gone before this method returns.
    // Without a notification center the handle is empty and this does nothing.
    disconnect(revealWatch);
    const int suppression = m_platform.panelAutoHideSuppressionCount ? m_platform.panelAutoHideSuppressionCount() : 0;
    // An unpinned panel with a suppression count of 1 is still shown; with 0 it is left alone.
    if (m_sharedSettings->panelPinned() || suppression > 0) {
        if (!revealAnnounced) {
            showPinnedPanelAtLaunch();
        } else {
            qCInfo(lcCapture) << "onboardingFinished: the panel is already sliding in; kept pinned";
            if (m_platform.markPanelRevealedExplicitly)
                m_platform.markPanelRevealedExplicitly();
        }
    }
    // A QCoro task starts at once and runs on when its handle is dropped, so the import restarts
    // without holding up the steps below.
    if (ImportCoordinatorService *importer = importCoordinator)
        [[maybe_unused]] auto restarting = importer->requestRestart();
    prewarmCaptureIfNeeded();
    if (appSettings && m_platform.offerLanguageModelNotice)
        m_platform.offerLanguageModelNotice(*appSettings);
}

// ---- activation, reopening and notification answers ----------------------------------------

void AppDelegate::applicationDidBecomeActive()
{
    // The absent hooks count differently: without the first the panel is not at rest and keeps its
    // focus as is, without the second no button counts as held.
    const bool panelAtRest = m_platform.panelRestsAtShownFrame && m_platform.panelRestsAtShownFrame();
    const bool buttonHeld = m_platform.mouseButtonsPressed && m_platform.mouseButtonsPressed();
    if (panelAtRest && !buttonHeld && m_platform.reclaimPanelFirstResponder) {
        const QString before = m_platform.reclaimPanelFirstResponder();
        qCInfo(lcFocus).noquote() << QStringLiteral("applicationDidBecomeActive: panel visible, reclaiming responder=%1")
                                         .arg(before.isEmpty() ? QStringLiteral("nil") : before);
    }
    if (syncEngine)
        [[maybe_unused]] auto refreshing = runForegroundSync();
}

bool AppDelegate::handleReopen()
{
    if (syncEngine)
        [[maybe_unused]] auto refreshing = runForegroundSync();
    return true;
}

void AppDelegate::retrySync()
{
    // The pointer is a parameter, not a capture: parameters are kept in the coroutine's frame,
    // while the temporary lambda and its captures are gone after the first suspension.
    [](QPointer<AppDelegate> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        if (self->store) {
            // This shared pointer keeps the database alive through the wait, even if the store
            // goes away.
            std::shared_ptr<AppDatabase> database = self->store->sharedDatabase();
            try {
                QCoro::Task<int64_t> requeueing = database->requeueFailedUploads();
                co_await std::move(requeueing);
            } catch (...) {
                // The engine is asked to send all the same; rows still failed stay for next time.
            }
        }
        // The delegate or the engine may have gone during the requeue, so both are looked up
        // again.
        if (!self || !self->syncEngine)
            co_return;
        QCoro::Task<> sending = self->syncEngine->enqueuePending(SyncTrigger::userRetry, true);
        co_await std::move(sending);
    }(this);
}

QCoro::Task<std::optional<Screenshot>> AppDelegate::fetchScreenshot(QUuid id)
{
    // The member is read before any suspension and only this copy afterwards, so the delegate may
    // be destroyed while the fetch runs.
    QPointer<ScreenshotStore> target = store;
    if (!target)
        co_return std::nullopt;
    QCoro::Task<std::optional<Screenshot>> fetching = target->fetchScreenshotForOpening(id);
    co_return co_await std::move(fetching);
}

} // namespace tessaly
