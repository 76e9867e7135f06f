/*
 * Combines the desktop's own answer with a grant proved by a probe. request() and
 * openScreenRecordingSettings() store in the settings that the user began the flow, and without
 * that mark no first probe starts. Later probes are triggered by callers: isGranted() asks for one
 * while access is still missing after a request in this session.
 */
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/ScreenRecording/ScreenRecordingAccess.h"

#include <QPointer>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcPermission, "permission")

ScreenRecordingPermission::ScreenRecordingPermission(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

bool ScreenRecordingPermission::accessSeen() const
{
    return m_deps.access->preflight() || m_probeConfirmedGrant;
}

bool ScreenRecordingPermission::isGranted() const
{
    if (accessSeen())
        return true;
    // Reading the answer may start the throttled probe; the answer itself stays a plain read.
    if (m_requestedThisSession && !m_requestInFlight)
        const_cast<ScreenRecordingPermission *>(this)->scheduleGrantProbe();
    // Stays false for this call even if a probe was just started; a grant it proves shows in a
    // later call.
    return false;
}

bool ScreenRecordingPermission::userStartedFlow() const
{
    return m_deps.defaults->value(QLatin1String(userInitiatedKey), false).toBool();
}

void ScreenRecordingPermission::scheduleGrantProbe()
{
    if (m_grantWatcherStarted) {
        const std::chrono::milliseconds now = m_deps.clock->elapsed();
        // The first probe leaves no timestamp, so the next call probes at once. If that is at 1000
        // ms, a call at 3500 is turned away and one at 4000 starts a probe.
        if (m_lastProbeAt && now - *m_lastProbeAt < probeInterval)
            return;
        m_lastProbeAt = now;
        startProbe();
        return;
    }
    if (!userStartedFlow())
        return;
    m_grantWatcherStarted = true;
    startProbe();
}

void ScreenRecordingPermission::startProbe()
{
    ++m_probesStarted;
    QPointer<ScreenRecordingPermission> self = this;
    // The lambda takes parameters instead of captures because the closure is gone after this
    // statement, while parameters live in the coroutine's frame. The QPointer covers this object
    // being destroyed during the wait.
    [](QPointer<ScreenRecordingPermission> self, ScreenRecordingAccess *access) -> QCoro::Task<> {
        const bool proved = co_await access->probe();
        // A failed probe is silent: the next allowed call tries again.
        if (self && proved)
            self->m_probeConfirmedGrant = true;
    }(self, m_deps.access);
}

QCoro::Task<bool> ScreenRecordingPermission::request()
{
    m_deps.defaults->setValue(QLatin1String(userInitiatedKey), true);
    m_requestedThisSession = true;
    m_requestInFlight = true;
    QPointer<ScreenRecordingPermission> self = this;
    ScreenRecordingAccess *access = m_deps.access;
    const bool answer = co_await access->request();
    if (!self)
        co_return answer;
    m_requestInFlight = false;
    qCInfo(lcPermission) << "request: answered" << answer;
    // Runs after a refusal too, since the desktop's answer can lag behind a grant; the flag keeps
    // it to the first probe.
    if (userStartedFlow() && !m_grantWatcherStarted) {
        m_grantWatcherStarted = true;
        startProbe();
    }
    co_return answer;
}

void ScreenRecordingPermission::openScreenRecordingSettings()
{
    m_deps.defaults->setValue(QLatin1String(userInitiatedKey), true);
    if (m_deps.openSettings)
        m_deps.openSettings();
}

void ScreenRecordingPermission::relaunch()
{
    // An unset startDetached counts as a failed start, so quit is reached only once a new copy has
    // started.
    const bool started = m_deps.startDetached && m_deps.startDetached({ QStringLiteral("--relaunch") });
    if (!started) {
        // Quitting now would leave the user with no Tessaly at all.
        qCWarning(lcPermission) << "relaunch: the new copy did not start; staying";
        if (m_deps.reportFailure)
            m_deps.reportFailure(tr("Tessaly couldn't reopen itself. Quit it and open it again."));
        return;
    }
    if (m_deps.quit)
        m_deps.quit();
}

void ScreenRecordingPermission::forgetProbedGrant()
{
    m_probeConfirmedGrant = false;
    // Clearing the time lets the next scheduleGrantProbe() call probe without waiting out the
    // interval.
    m_lastProbeAt.reset();
}

bool ScreenRecordingPermission::needsGrant() const
{
    // Without an access object a grant counts as needed.
    return !m_deps.access || m_deps.access->needsGrant();
}

bool ScreenRecordingPermission::asksAtEachCapture() const
{
    return m_deps.access && m_deps.access->asksAtEachCapture();
}

} // namespace tessaly
