#pragma once

#include "Core/ManualClock.h"
#include "Platform/Notifications/FakeDesktopNotifications.h"
#include "Platform/Notifications/FakeNotificationAuthorization.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/NotifierContext.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace tessaly::test {

// What a notifier under test posts through: the fake desktop, the notice handler over it (its
// Open answers recorded in `opened`), private settings, the manual clock, a window in use or
// not, and notices authorized or not.
struct NotifierTestBench {
    NotifierTestBench()
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        NotificationActionHandler::Delegate answers;
        answers.openScreenshot = [this](QUuid id, bool) { opened << id; };
        handler = std::make_unique<NotificationActionHandler>(desktop, std::move(answers));
    }
    NotifierContext context()
    {
        NotifierContext context;
        context.notifications = handler.get();
        context.defaults = settings.get();
        context.clock = &clock;
        context.noAppWindowVisible = [this] { return !windowVisible; };
        context.authorization = &authorization;
        return context;
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<QSettings> settings;
    FakeDesktopNotifications desktop;
    FakeNotificationAuthorization authorization;
    std::unique_ptr<NotificationActionHandler> handler;
    bool windowVisible = false;
    QList<QUuid> opened;
};

} // namespace tessaly::test
