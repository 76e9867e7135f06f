/*
 * Answers permission questions by sending one request to the notification service and reading its
 * yes or no, and opens settings by searching a fixed list of programs. status() and
 * requestAuthorization() go through the same request and keep no result here, so each call asks
 * again. openSettings() repeats its search on each call too, then launches through m_start or,
 * when that is unset, through QProcess.
 */
#include "tessaly/Onboarding/SystemNotificationAuthorization.h"

#include "Core/Logging.h"
#include "Platform/Notifications/NotificationAuthorization.h"

#include <QProcess>
#include <QStandardPaths>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

const QList<SystemNotificationAuthorization::SettingsProgram> &
SystemNotificationAuthorization::settingsPrograms()
{
    // Order decides when several are installed: with both systemsettings and xfce4-notifyd-config
    // present, systemsettings is opened.
    static const QList<SettingsProgram> programs {
        { QStringLiteral("gnome-control-center"), { QStringLiteral("notifications") } },
        { QStringLiteral("systemsettings"), { QStringLiteral("kcm_notifications") } },
        { QStringLiteral("xfce4-notifyd-config"), {} },
        { QStringLiteral("cinnamon-settings"), { QStringLiteral("notifications") } },
        { QStringLiteral("mate-notification-properties"), {} },
    };
    return programs;
}

std::optional<SystemNotificationAuthorization::SettingsProgram>
SystemNotificationAuthorization::installedSettingsProgram(const std::function<QString(const QString &)> &find)
{
    for (const SettingsProgram &candidate : settingsPrograms()) {
        const QString path
            = find ? find(candidate.program) : QStandardPaths::findExecutable(candidate.program);
        // The result carries the located path in place of the bare name, so the launch starts the
        // very file the search found.
        if (!path.isEmpty())
            return SettingsProgram { path, candidate.arguments };
    }
    return std::nullopt;
}

SystemNotificationAuthorization::SystemNotificationAuthorization(
    NotificationAuthorization &authorization, std::function<bool(const SettingsProgram &)> start)
    : m_authorization(authorization)
    , m_start(std::move(start))
{
}

// There is no undecided answer: false from the service becomes denied. Asking for the status can
// itself make the request.
QCoro::Task<NotificationAuthorizationStatus> SystemNotificationAuthorization::status()
{
    QCoro::Task<bool> asking = m_authorization.requestNotificationAuthorizationIfNeeded();
    const bool shown = co_await std::move(asking);
    co_return shown ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::denied;
}

QCoro::Task<bool> SystemNotificationAuthorization::requestAuthorization()
{
    QCoro::Task<bool> asking = m_authorization.requestNotificationAuthorizationIfNeeded();
    co_return co_await std::move(asking);
}

void SystemNotificationAuthorization::openSettings()
{
    const std::optional<SettingsProgram> program = installedSettingsProgram();
    if (!program) {
        qCInfo(lcOnboarding) << "openSettings: no notification settings program installed";
        return;
    }
    // A detached start reports only whether the process could be launched. The outcome goes to the
    // log; the caller is told nothing.
    const bool started
        = m_start ? m_start(*program) : QProcess::startDetached(program->program, program->arguments);
    qCInfo(lcOnboarding).noquote() << QStringLiteral("openSettings: %1 %2")
                                          .arg(program->program, started ? "started" : "failed to start");
}

} // namespace tessaly
