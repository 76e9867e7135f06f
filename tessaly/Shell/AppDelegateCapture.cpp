/*
 * Decides whether a capture may start, runs it, and registers the global keys that ask for one. A
 * capture key press first goes to the onboarding, which may claim it, then to performCapture(),
 * which refuses or sets isCapturing and starts runCapture(); that clears the flag at the end.
 * Warm-up and prewarming go on beside this path and wait for the screen recording permission. The
 * gate and the shortcut-conflict notice share the setting that says the capture shortcuts are
 * freed.
 */
#include "tessaly/Shell/AppDelegate.h"

#include "Core/Logging.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"

#include <QCoreApplication>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)
TESSALY_LOGGING_CATEGORY(lcConflict, "conflict")

namespace {

// The digits of the desktop's own screenshot shortcuts (Command-Shift-3, -4, -5).
bool isSystemShortcutDigit(int digit)
{
    return digit == 3 || digit == 4 || digit == 5;
}

constexpr std::chrono::seconds prewarmDelay { 1 };

} // namespace

bool AppDelegate::screenRecordingGranted() const
{
    // Without a permission object the access counts as granted, so captures and warm-ups go ahead.
    return !m_platform.screenRecording || m_platform.screenRecording->isGranted();
}

void AppDelegate::scheduleGrantProbeIfWanted()
{
    ScreenRecordingPermissionState *permission = m_platform.screenRecording;
    // The probe is for a user who has begun the permission flow, and not while a request is still
    // open.
    if (permission && permission->userStartedFlow() && !permission->requestInFlight())
        permission->scheduleGrantProbe();
}

void AppDelegate::performCapture(CaptureMode mode, CaptureTrigger trigger)
{
    auto refuse = [&](const char *reason) {
        qCInfo(lcCapture).noquote() << QString::fromUtf8(reason);
        Q_EMIT captureGateDecided(mode, trigger, QString::fromUtf8(reason));
    };

    // This comes before the gate's checks, so it also takes effect for a request that is then
    // refused.
    if (!effectiveSettings().panelVisibleInCaptures()) {
        if (m_platform.isQuickLookShown && m_platform.isQuickLookShown() && m_platform.closeQuickLookProgrammatically)
            m_platform.closeQuickLookProgrammatically();
        const bool windowVisible = m_platform.historyWindowExists && m_platform.historyWindowExists()
            && m_platform.historyWindowVisible && m_platform.historyWindowVisible();
        if (windowVisible && m_platform.hidePanelImmediately)
            m_platform.hidePanelImmediately();
    }

    // At step 2 a request is refused, at step 3 it passes, provided access is granted and the
    // delegate has its own settings. A request let through here does not meet the freed-shortcuts
    // check, which belongs to the finished onboarding.
    if (!onboardingDone()) {
        // Late onboarding steps capture on purpose (the shortcuts step shows them working).
        const bool lateOnboarding = appSettings && screenRecordingGranted() && appSettings->desktopOnboardingStep() > 2;
        if (!lateOnboarding) {
            refuse("capture suppressed during early onboarding");
            // A closed onboarding would otherwise leave every capture refused without a word:
            // the request brings it back where the user left it.
            if (trigger != CaptureTrigger::onboarding && m_platform.presentOnboarding)
                m_platform.presentOnboarding();
            return;
        }
    } else if (trigger == CaptureTrigger::hotkey || trigger == CaptureTrigger::onboarding) {
        // A definite "no conflict" is stored before the check below, so a user who has just freed
        // the shortcuts gets through on this very press. Any other answer leaves the stored value
        // to decide. Triggers other than these two skip the check.
        if (m_platform.systemShortcutsConflict && m_platform.systemShortcutsConflict() == ShortcutConflict::no) {
            m_sharedSettings->setCaptureShortcutsFreed(true);
            if (appSettings)
                appSettings->setCaptureShortcutsFreed(true);
        }
        if (!effectiveSettings().captureShortcutsFreed()) {
            refuse("capture suppressed — shortcuts not freed");
            return;
        }
    }

    if (isCapturing) {
        refuse("performCapture: already capturing — ignoring re-entrant request");
        return;
    }
    qCInfo(lcCapture).noquote() << QStringLiteral("performCapture(%1) requested").arg(captureModeDescription(mode));
    // Set before the signal, so a slot that asks for another capture is refused, and before
    // runCapture(), which may finish within the call and clear the flag; setting it afterwards
    // would then block every later capture.
    isCapturing = true;
    Q_EMIT captureGateDecided(mode, trigger, QString::fromLatin1(captureStarted));
    // Has to begin before runCapture(), whose first act is to end it.
    m_captureInterval = Signpost::begin(&AppDelegate::logger, "hotkey_to_capture_start", clock());
    [[maybe_unused]] auto capturing = runCapture(mode, trigger);
}

QCoro::Task<> AppDelegate::runCapture(CaptureMode mode, CaptureTrigger trigger)
{
    // The delegate may be destroyed while the capture task is awaited; members are touched
    // afterwards only through this pointer.
    QPointer<AppDelegate> self(this);
    if (m_captureInterval)
        m_captureInterval->end();
    if (m_platform.runCaptureTask) {
        try {
            QCoro::Task<> capturing = m_platform.runCaptureTask(mode, trigger);
            co_await std::move(capturing);
        } catch (...) {
            // The failure stops here so that the flag below is still cleared.
            qCWarning(lcCapture) << "performCapture: the capture task failed";
        }
    } else {
        qCCritical(lcCapture) << "performCapture: captureService is nil";
    }
    // Reached when the task finished, threw or had no hook to run it, so the gate opens again in
    // each case.
    if (self)
        self->isCapturing = false;
}

// For the full-screen key the digits are 3 and 6. With the flag off, a stored code for digit 4
// gives digit 6, since the code is checked against all three desktop digits and not just its own;
// a stored letter key is returned as it is. A code below 1, or a missing registrar, leads to the
// default digit.
int AppDelegate::captureKeyCode(int storedCode, int digitFlagOn, int digitFlagOff, bool flagOn) const
{
    HotKeyRegistrar *hotKeys = m_platform.hotKeys;
    const bool namesKey = storedCode >= 1 && hotKeys && hotKeys->namesKey(storedCode);
    if (namesKey) {
        // With the flag off the desktop keeps its own screenshot digits; a stored choice of one
        // of them is kept (the flag may read off only until its evaluator answers) and the
        // fallback digit is used for this registration.
        if (!flagOn && isSystemShortcutDigit(digitForCarbonKeyCode(storedCode)))
            return carbonKeyCodeForDigit(digitFlagOff);
        return storedCode;
    }
    return carbonKeyCodeForDigit(flagOn ? digitFlagOn : digitFlagOff);
}

void AppDelegate::registerPanelHotKey()
{
    const int storedCode = effectiveSettings().panelHotKeyCode();
    const int storedModifiers = effectiveSettings().panelHotKeyModifiers();
    HotKeyRegistrar *hotKeys = m_platform.hotKeys;
    const int key = storedCode >= 1 && hotKeys && hotKeys->namesKey(storedCode) ? storedCode : carbonKeyCodeForDigit(2);
    const int modifiers = storedModifiers >= 1 ? storedModifiers : HotKeyRegistrar::commandShift;
    // The old registration is destroyed before the new one is requested; plain assignment would
    // have both alive for a moment under the same id.
    panelHotKey.reset();
    if (hotKeys) {
        QPointer<AppDelegate> self(this);
        panelHotKey
            = hotKeys->registerNamedHotKey(GlobalShortcutStatus::id(GlobalShortcutStatus::Shortcut::panel),
                QCoreApplication::translate("AppDelegate", "Show or hide the panel"), key, modifiers, [self] {
                    if (self)
                        self->panelHotKeyPressed();
                });
    }
    // Only an unset code is filled in. A code the registrar does not name stays stored, although
    // digit 2 is registered in its place.
    if (storedCode == 0 && appSettings) {
        appSettings->setPanelHotKeyCode(carbonKeyCodeForDigit(2));
        appSettings->setPanelHotKeyModifiers(HotKeyRegistrar::commandShift);
    }
}

std::unique_ptr<HotKeyRegistration> AppDelegate::registerCaptureKey(const char *name,
    GlobalShortcutStatus::Shortcut shortcut, const QString &description, int keyCode,
    std::function<void()> handler)
{
    HotKeyRegistrar *hotKeys = m_platform.hotKeys;
    if (!hotKeys)
        return nullptr;
    // A taken key is only logged; the registration is attempted all the same.
    if (hotKeys->isTaken(keyCode, HotKeyRegistrar::commandShift))
        qCCritical(lcCapture).noquote()
            << QStringLiteral("registerCaptureHotKeys: %1 hotkey is taken by another app or system").arg(QLatin1String(name));
    return hotKeys->registerNamedHotKey(GlobalShortcutStatus::id(shortcut), description, keyCode,
        HotKeyRegistrar::commandShift, std::move(handler));
}

void AppDelegate::registerCaptureHotKeys()
{
    // Read once, so the three keys are chosen by the same answer: with nothing stored they are
    // digits 3, 4 and 5 when it is on, and 6, 7 and 8 when off.
    const bool flagOn = showSystemShortcutsFlag && showSystemShortcutsFlag();
    // All three are released before any is registered. If the user swaps the full-screen and
    // region keys, the new full-screen key would otherwise still be held by the old region
    // registration.
    fullScreenHotKey.reset();
    regionHotKey.reset();
    interactiveHotKey.reset();
    const AppSettings &settings = effectiveSettings();
    QPointer<AppDelegate> self(this);
    using Shortcut = GlobalShortcutStatus::Shortcut;
    const auto tr = [](const char *text) { return QCoreApplication::translate("AppDelegate", text); };
    fullScreenHotKey = registerCaptureKey("fullScreen", Shortcut::fullScreen, tr("Capture the full screen"),
        captureKeyCode(settings.captureFullScreenKeyCode(), 3, 6, flagOn), [self] {
            if (self)
                self->captureHotKeyPressed(CaptureMode::fullScreen, { { QStringLiteral("type"), QStringLiteral("full") } });
        });
    regionHotKey = registerCaptureKey("region", Shortcut::region, tr("Capture a region"),
        captureKeyCode(settings.captureRegionKeyCode(), 4, 7, flagOn), [self] {
            if (self)
                self->captureHotKeyPressed(
                    CaptureMode::region, { { QStringLiteral("type"), QStringLiteral("region") } });
        });
    interactiveHotKey = registerCaptureKey("interactive", Shortcut::interactive, tr("Open the capture bar"),
        captureKeyCode(settings.captureInteractiveKeyCode(), 5, 8, flagOn), [self] {
            if (self)
                self->interactiveHotKeyPressed();
        });
}

void AppDelegate::captureHotKeyPressed(CaptureMode mode, const QVariantMap &properties)
{
    TelemetryService::Properties telemetry;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        telemetry.insert(it.key(), it.value().toString());
    // Sent before the onboarding's claim is asked for, so a claimed press is counted too.
    TelemetryService::track(QStringLiteral("shortcut_triggered"), telemetry);
    // A claimed press ends here and never reaches the gate, so no decision is signalled for it.
    if (m_platform.onboardingClaimsCaptureKey && m_platform.onboardingClaimsCaptureKey(mode))
        return;
    performCapture(mode, CaptureTrigger::hotkey);
}

void AppDelegate::interactiveHotKeyPressed()
{
    if (m_platform.onboardingClaimsCaptureKey && m_platform.onboardingClaimsCaptureKey(CaptureMode::interactive))
        return;
    performCapture(CaptureMode::interactive, CaptureTrigger::hotkey);
}

void AppDelegate::panelHotKeyPressed()
{
    qCInfo(lcCapture) << "hotkey: panel toggle pressed";
    TelemetryService::track(
        QStringLiteral("shortcut_triggered"), { { QStringLiteral("type"), QStringLiteral("panel_toggle") } });
    // This hook replaces the toggle below completely. In the toggle, a missing isPanelShown counts
    // as hidden, so the panel is presented.
    if (m_platform.panelHotKeyPressed) {
        m_platform.panelHotKeyPressed();
        return;
    }
    if (m_platform.isPanelShown && m_platform.isPanelShown()) {
        if (m_platform.hidePanel)
            m_platform.hidePanel();
    } else if (m_platform.presentHistoryPanel) {
        m_platform.presentHistoryPanel(true);
    }
}

void AppDelegate::warmUpScreenAccessIfNeeded()
{
    if (!screenRecordingGranted()) {
        scheduleGrantProbeIfWanted();
        return;
    }
    // The mark is a setting written only after success, so a failed warm-up is tried again on a
    // later call.
    if (m_sharedSettings->directAccessWarmedUp() || !captureService)
        return;
    [](QPointer<AppDelegate> self) -> QCoro::Task<> {
        // The coroutine runs at once up to its first wait, so the delegate still exists here; it
        // needs checking only after the wait.
        QCoro::Task<bool> warming = self->captureService->warmUpScreenAccess();
        const bool succeeded = co_await std::move(warming);
        if (self && succeeded)
            self->m_sharedSettings->setDirectAccessWarmedUp(true);
    }(this);
}

void AppDelegate::prewarmCaptureIfNeeded()
{
    if (captureWarmedUpThisLaunch || !onboardingDone())
        return;
    if (!screenRecordingGranted()) {
        scheduleGrantProbeIfWanted();
        return;
    }
    // Returns without setting the launch mark, so a later call can still prewarm.
    if (isCapturing)
        return;
    // Set when the work is scheduled, not when it runs, so a second call within the delay does not
    // schedule it again.
    captureWarmedUpThisLaunch = true;
    m_clock->scheduleAfter(prewarmDelay, this, [this] {
        // Checked again because a capture may have started during the delay.
        if (!isCapturing && captureService)
            captureService->prewarmContentCache();
    });
}

QCoro::Task<> AppDelegate::handleSystemScreenshotIngested()
{
    qCInfo(lcConflict) << "handleSystemScreenshotIngested: invoked";
    if (!onboardingDone()) {
        qCInfo(lcConflict) << "handleSystemScreenshotIngested: skip — onboarding not done";
        co_return;
    }
    if (effectiveSettings().captureShortcutsFreed()) {
        qCInfo(lcConflict) << "handleSystemScreenshotIngested: skip — shortcuts already freed";
        co_return;
    }
    if (conflictNaggedThisSession) {
        qCInfo(lcConflict) << "handleSystemScreenshotIngested: skip — already nagged this session";
        co_return;
    }
    if (!(showSystemShortcutsFlag && showSystemShortcutsFlag())) {
        qCInfo(lcConflict) << "handleSystemScreenshotIngested: skip — remote config disabled";
        co_return;
    }
    // A missing hook gives "unknown", which still leads to the tutorial; only a definite "no"
    // marks the shortcuts as freed and shows nothing.
    const ShortcutConflict conflict
        = m_platform.systemShortcutsConflict ? m_platform.systemShortcutsConflict() : ShortcutConflict::unknown;
    if (conflict == ShortcutConflict::no) {
        m_sharedSettings->setCaptureShortcutsFreed(true);
        co_return;
    }
    if (captureService) {
        // Marked only when there is a service to show the window; without one, a later screenshot
        // can still bring it up in this session.
        conflictNaggedThisSession = true;
        captureService->showShortcutsTutorialWindow();
    }
}

} // namespace tessaly
