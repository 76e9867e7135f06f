#pragma once

#include "tessaly/Onboarding/NotificationAuthorizationProviding.h"

#include <QStringList>

#include <functional>

namespace tessaly {

class NotificationAuthorization;

// Onboarding's view of notices over the desktop's notification service: shown when the service
// answers, denied otherwise (there is no permission prompt on this desktop). "Open Settings"
// starts the first known notification settings program that is installed, detached; with none
// installed it does nothing.
class SystemNotificationAuthorization : public NotificationAuthorizationProviding {
public:
    struct SettingsProgram {
        QString program;
        QStringList arguments;
    };
    // The desktops' notification settings, in the order they are tried.
    static const QList<SettingsProgram> &settingsPrograms();
    // The first of `programs` that `find` locates (QStandardPaths::findExecutable by default).
    static std::optional<SettingsProgram> installedSettingsProgram(
        const std::function<QString(const QString &)> &find = {});

    // `authorization` must outlive this object.
    explicit SystemNotificationAuthorization(
        NotificationAuthorization &authorization, std::function<bool(const SettingsProgram &)> start = {});

    QCoro::Task<NotificationAuthorizationStatus> status() override;
    QCoro::Task<bool> requestAuthorization() override;
    void openSettings() override;

private:
    NotificationAuthorization &m_authorization;
    std::function<bool(const SettingsProgram &)> m_start;
};

} // namespace tessaly
