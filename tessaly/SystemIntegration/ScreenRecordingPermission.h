#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QSettings;

namespace tessaly {

class Clock;
class ScreenRecordingAccess;

// The one authority on screen-recording access: every caller (capture, the delegate, the feed,
// onboarding, the permission model) asks isGranted(). Besides the desktop's own answer it keeps
// a grant that a probe (a one-pixel read of the screen) proved, because a grant made while the
// program runs may reach the desktop's own answer only after a restart. Probes start only once
// the user has begun the permission flow, and at most one per 3 s after the first. Main thread.
class ScreenRecordingPermission : public QObject, public ScreenRecordingPermissionState {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds probeInterval { 3000 };
    static constexpr const char *userInitiatedKey
        = "screenRecordingPermission.hasUserInitiatedPermissionFlow";

    struct Dependencies {
        ScreenRecordingAccess *access = nullptr;
        Clock *clock = nullptr;
        QSettings *defaults = nullptr;
        // Opens the desktop's privacy settings where it has a page for screen access; X11 has
        // none, so the program leaves it unset and opening does nothing beyond noting the flow.
        std::function<void()> openSettings;
        // Starts a detached copy of the program with these arguments; false when it could not.
        std::function<bool(const QStringList &)> startDetached;
        // Quits this copy.
        std::function<void()> quit;
        // Tells the user what went wrong (the new copy did not start).
        std::function<void(const QString &)> reportFailure;
    };

    explicit ScreenRecordingPermission(Dependencies dependencies, QObject *parent = nullptr);

    // ScreenRecordingPermissionState
    bool isGranted() const override;
    bool userStartedFlow() const override;
    bool requestInFlight() const override { return m_requestInFlight; }
    void scheduleGrantProbe() override;

    // Asks the desktop; the answer (true: granted now).
    QCoro::Task<bool> request();
    // Notes that the user started the flow, and opens the settings where there are any.
    void openScreenRecordingSettings();
    // The desktop has a settings page to open (none on X11: no button offers it there).
    bool canOpenSettings() const { return bool(m_deps.openSettings); }
    // The desktop has a permission to grant (X11 has none: every program may read the screen),
    // and whether it asks in its own dialog at each capture instead.
    bool needsGrant() const;
    bool asksAtEachCapture() const;
    // Starts a new copy with "--relaunch" (which takes over from this one) and quits; when the
    // new copy cannot start, this one stays and says so.
    void relaunch();

    // The desktop answers yes, or a probe proved access since the program last became active.
    bool accessSeen() const;
    bool requestedThisSession() const { return m_requestedThisSession; }
    // The program became active: a grant only a probe saw must be proved again.
    void forgetProbedGrant();
    int probesStarted() const { return m_probesStarted; }

private:
    void startProbe();

    Dependencies m_deps;
    bool m_probeConfirmedGrant = false;
    bool m_requestedThisSession = false;
    bool m_requestInFlight = false;
    bool m_grantWatcherStarted = false;
    std::optional<std::chrono::milliseconds> m_lastProbeAt;
    int m_probesStarted = 0;
};

} // namespace tessaly
