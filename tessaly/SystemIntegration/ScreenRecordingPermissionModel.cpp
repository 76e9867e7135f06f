/*
 * Keeps the granted, asked and requesting flags in step with a ScreenRecordingPermission and
 * signals their changes. request() starts a coroutine whose answer either records the grant and
 * starts the warm-up, or starts a timer that reads accessSeen() again until it is true. While
 * activation is observed, becoming active triggers the same reading through refresh(). The
 * permission and the clock must be set, while the callbacks and the settings may be left out.
 */
#include "tessaly/SystemIntegration/ScreenRecordingPermissionModel.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"

#include <QGuiApplication>
#include <QPointer>

namespace tessaly {

namespace {
const QString permissionName = QStringLiteral("screen_recording");
}

ScreenRecordingPermissionModel::ScreenRecordingPermissionModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_granted(m_deps.permission->isGranted())
    , m_hasRequested(m_deps.permission->userStartedFlow())
{
}

ScreenRecordingPermissionModel::~ScreenRecordingPermissionModel()
{
    m_poll.cancel();
}

void ScreenRecordingPermissionModel::request()
{
    // m_hasRequested turns true only after the answer arrives, so m_isRequesting is what stops a
    // second call while the first still waits.
    if (m_hasRequested || m_isRequesting)
        return;
    if (m_deps.track)
        m_deps.track(
            QStringLiteral("permission_prompt_shown"), { { QStringLiteral("permission"), permissionName } });
    setIsRequesting(true);
    [[maybe_unused]] auto requesting = runRequest();
}

QCoro::Task<> ScreenRecordingPermissionModel::runRequest()
{
    // The model can be destroyed while the coroutine is suspended, so no member may be touched
    // after the wait until this pointer has been tested.
    QPointer<ScreenRecordingPermissionModel> self = this;
    ScreenRecordingPermission *permission = m_deps.permission;
    const bool answer = co_await permission->request();
    if (!self)
        co_return;
    setIsRequesting(false);
    setHasRequested(true);
    // A negative answer does not rule out access: accessSeen() is read as well, and either one
    // counts as a grant.
    if (answer || permission->accessSeen()) {
        setGranted(true);
        reportOutcome(true);
        if (m_deps.dismissSettingsCoachmark)
            m_deps.dismissSettingsCoachmark();
        co_await warmUpAfterGrant();
    } else {
        nudgeProbe();
        setGranted(false);
        startPolling();
    }
}

void ScreenRecordingPermissionModel::refresh()
{
    if (m_deps.permission->accessSeen()) {
        setGranted(true);
        m_poll.cancel();
    } else {
        nudgeProbe();
    }
    if (m_deps.permission->userStartedFlow())
        setHasRequested(true);
}

void ScreenRecordingPermissionModel::startObservingActivation()
{
    if (m_observingActivation)
        return;
    m_observingActivation = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_activation = connect(
            app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    applicationBecameActive();
            });
    if (!m_granted)
        startPolling();
}

void ScreenRecordingPermissionModel::applicationBecameActive()
{
    if (!m_observingActivation)
        return;
    // The probed grant is dropped before refresh() reads accessSeen(), so that reading does not
    // rest on the earlier probe.
    m_deps.permission->forgetProbedGrant();
    refresh();
}

void ScreenRecordingPermissionModel::stop()
{
    if (m_observingActivation) {
        disconnect(m_activation);
        m_observingActivation = false;
    }
    m_poll.cancel();
    // Someone who was never asked produces no outcome here, and neither does a model that already
    // holds a grant.
    if (m_hasRequested && !m_granted)
        reportOutcome(false);
}

void ScreenRecordingPermissionModel::startPolling()
{
    // Cancelling first keeps a single tick pending, however often polling is started.
    m_poll.cancel();
    m_poll = m_deps.clock->scheduleAfter(pollInterval, this, [this] { pollTick(); });
}

void ScreenRecordingPermissionModel::pollTick()
{
    if (m_deps.permission->accessSeen()) {
        sawGrant();
        return;
    }
    nudgeProbe();
    if (m_deps.permission->userStartedFlow())
        setHasRequested(true);
    // Each schedule covers one tick, so the tick arms the next one itself; the branch that saw
    // access returns earlier and thereby ends the polling.
    m_poll = m_deps.clock->scheduleAfter(pollInterval, this, [this] { pollTick(); });
}

void ScreenRecordingPermissionModel::sawGrant()
{
    // The coachmark goes even when the grant is already known; only the steps after the next test
    // are limited to a new grant.
    if (m_deps.dismissSettingsCoachmark)
        m_deps.dismissSettingsCoachmark();
    if (m_granted)
        return;
    setGranted(true);
    reportOutcome(true);
    [[maybe_unused]] auto warming = warmUpAfterGrant();
}

void ScreenRecordingPermissionModel::reportOutcome(bool granted)
{
    // The exchange stands first so that the flag is set even without a track callback. The first
    // outcome wins: after a reported "denied", a later grant sends nothing.
    if (std::exchange(m_didReportOutcome, true) || !m_deps.track)
        return;
    const QString result = granted ? QStringLiteral("granted") : QStringLiteral("denied");
    m_deps.track(QStringLiteral("permission_result"),
        { { QStringLiteral("permission"), permissionName }, { QStringLiteral("result"), result } });
    m_deps.track(QStringLiteral("permission_prompt_responded"),
        { { QStringLiteral("permission"), permissionName }, { QStringLiteral("outcome"), result } });
}

QCoro::Task<> ScreenRecordingPermissionModel::warmUpAfterGrant()
{
    AppSettings *settings = m_deps.settings;
    if (!settings || settings->directAccessWarmedUp() || !m_deps.warmUpScreenAccess)
        co_return;
    // The settings object may go away during the warm-up, so it is watched by its own pointer.
    // Nothing after the wait uses the model, which may be gone by then too.
    QPointer<AppSettings> guard = settings;
    const bool warmed = co_await m_deps.warmUpScreenAccess();
    // A failed warm-up leaves the flag off, so the next grant tries again.
    if (warmed && guard)
        guard->setDirectAccessWarmedUp(true);
}

void ScreenRecordingPermissionModel::nudgeProbe()
{
    ScreenRecordingPermission &permission = *m_deps.permission;
    // A probe needs a request made in this session that has already finished. Otherwise the
    // callers just read accessSeen() again at the next tick or activation.
    if (permission.requestedThisSession() && !permission.requestInFlight())
        permission.scheduleGrantProbe();
}

void ScreenRecordingPermissionModel::setGranted(bool value)
{
    // std::exchange returns the old value, so the signal goes out only on a real change and the
    // getter already returns the new value when slots run.
    if (std::exchange(m_granted, value) != value)
        Q_EMIT grantedChanged(value);
}

void ScreenRecordingPermissionModel::setHasRequested(bool value)
{
    if (std::exchange(m_hasRequested, value) != value)
        Q_EMIT hasRequestedChanged(value);
}

void ScreenRecordingPermissionModel::setIsRequesting(bool value)
{
    if (std::exchange(m_isRequesting, value) != value)
        Q_EMIT isRequestingChanged(value);
}

} // namespace tessaly
