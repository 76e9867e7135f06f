// The program's notices as its own composition root builds them (TrayApplication and its services,
// offscreen), over a private session bus whose notification service records what it is told:
// a recognised code is announced with its buttons and a private picture, the answers of the
// service act and a stranger's do not, closing removes the picture, a password names only its
// kind, and with the service gone nothing is posted and nothing remembered.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "RecognisedScreenshotSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Notifications/DetectedDataNotifier.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/NotificationForegroundState.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/FileMode.h"
#include "tests/support/RecordingNotificationServer.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::PrivateSessionBus;
using tessaly::test::processEventsUntil;
using tessaly::test::RecordingNotificationServer;

namespace {

constexpr int deadlineMs = 60'000;

bool waitUntil(const std::function<bool()> &condition)
{
    return processEventsUntil(condition, deadlineMs);
}

// The log lines the program writes while a test runs, to wait for what leaves no other trace.
QStringList *seenLines = nullptr;
QtMessageHandler previousHandler = nullptr;
void recordLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (seenLines)
        seenLines->append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

class NotificationsRoot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!PrivateSessionBus::available())
            return;
        bus = new PrivateSessionBus;
        ASSERT_TRUE(bus->start());
        // The program's session bus is the private one, with no one else on it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        server = new RecordingNotificationServer(bus->connect(QStringLiteral("notices")));
        ASSERT_TRUE(server->start());
        stranger = new QDBusConnection(bus->connect(QStringLiteral("stranger")));
        // A returning user: no onboarding window, which would count as the program in front.
        AppSettings::shared().setDesktopOnboardingDone(true);
        QApplication::setQuitOnLastWindowClosed(false);
        seenLines = new QStringList;
        previousHandler = qInstallMessageHandler(recordLine);
        app = new TrayApplication(QStringLiteral("tessaly"));
        [[maybe_unused]] auto launching = app->launch(LaunchArguments {});
        ASSERT_TRUE(waitUntil(
            [] { return app->services() && app->services()->isReady() && app->services()->store(); }));
        // The panel a returning user meets at launch counts as the program in front; it goes,
        // as when the pointer leaves it.
        ASSERT_TRUE(waitUntil([] { return app->historyPanel()->isPanelShown(); }));
        app->historyPanel()->hidePanel();
        ASSERT_TRUE(waitUntil([] { return NotificationForegroundState::noAppWindowVisible(); }));
    }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
        qInstallMessageHandler(previousHandler);
        delete seenLines;
        seenLines = nullptr;
        delete stranger;
        delete server;
        delete bus;
        stranger = nullptr;
        server = nullptr;
        bus = nullptr;
    }
    void SetUp() override
    {
        if (!bus)
            GTEST_SKIP() << "dbus-daemon is not installed";
    }

    static ScreenshotStore &store() { return *app->services()->store(); }

    static Screenshot recognised(int n, const QString &text)
    {
        return test::recognisedScreenshot(store(), n, text);
    }

    static QStringList remembered()
    {
        return AppSettings::shared()
            .defaults()
            .value(QLatin1String(DetectedDataNotifier::notifiedKey))
            .toStringList();
    }

    // A signal of the notification interface sent by someone who does not own the service.
    static void strangerSays(const QString &member, const QList<QVariant> &arguments)
    {
        QDBusMessage message
            = QDBusMessage::createSignal(QString::fromLatin1(RecordingNotificationServer::path),
                QString::fromLatin1(RecordingNotificationServer::service), member);
        message.setArguments(arguments);
        ASSERT_TRUE(stranger->send(message));
        // A round trip through the bus after the signal: the bus has passed it on by the answer.
        QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("GetId"));
        stranger->call(ping);
    }

    static inline PrivateSessionBus *bus = nullptr;
    static inline RecordingNotificationServer *server = nullptr;
    static inline QDBusConnection *stranger = nullptr;
    static inline TrayApplication *app = nullptr;
};

TEST_F(NotificationsRoot, ACodeIsAnnouncedAndTheServiceAnswersActButAStrangersDoNot)
{
    const qsizetype before = server->notices.size();
    const Screenshot shot = recognised(801, QStringLiteral("Your verification code is 482913"));
    ASSERT_TRUE(waitUntil([&] { return server->notices.size() > before; }));
    const RecordingNotificationServer::Notify notice = server->notices.back();
    EXPECT_EQ(notice.title, QStringLiteral("Verification Code Found"));
    EXPECT_TRUE(notice.body.contains(QStringLiteral("482913"))) << notice.body.toStdString();
    EXPECT_TRUE(notice.actions.contains(QLatin1String(NotificationActionHandler::copyDetectedData)));
    EXPECT_TRUE(notice.actions.contains(QLatin1String(NotificationActionHandler::openScreenshot)));
    // The picture is a private copy, not the library's thumbnail.
    const QString picture = QUrl(notice.hints.value(QStringLiteral("image-path")).toString()).toLocalFile();
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_NE(picture, *shot.thumbnailPath);
    EXPECT_EQ(test::modeOf(picture) & 0077, 0);
    ASSERT_TRUE(waitUntil([&] { return remembered().contains(uuidText(shot.id())); }));

    // A stranger's answers do nothing; each is followed by one of the service's whose effect
    // shows, by which time the stranger's, sent earlier, have been handled.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    strangerSays(QStringLiteral("ActionInvoked"),
        { notice.id, QLatin1String(NotificationActionHandler::copyDetectedData) });
    strangerSays(QStringLiteral("NotificationClosed"), { notice.id, 2u });
    server->invoke(notice.id, QLatin1String(NotificationActionHandler::openScreenshot));
    ASSERT_TRUE(waitUntil([] { return app->historyPanel()->isPanelShown(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(QFile::exists(picture));
    app->historyPanel()->hidePanel();
    ASSERT_TRUE(waitUntil([] { return NotificationForegroundState::noAppWindowVisible(); }));

    strangerSays(QStringLiteral("ActionInvoked"),
        { notice.id, QLatin1String(NotificationActionHandler::openScreenshot) });
    // The service's Copy puts exactly the code on the clipboard.
    server->invoke(notice.id, QLatin1String(NotificationActionHandler::copyDetectedData));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() != QStringLiteral("before"); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("482913"));
    EXPECT_FALSE(app->historyPanel()->isPanelShown());

    // Closing the notice removes its picture, and only the copy.
    server->close(notice.id, 2);
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(picture); }));
    EXPECT_TRUE(QFile::exists(*shot.thumbnailPath));
}

TEST_F(NotificationsRoot, APasswordNoticeNamesOnlyItsKind)
{
    const qsizetype before = server->notices.size();
    recognised(802, QStringLiteral("wifi password: hunter2!Secret"));
    ASSERT_TRUE(waitUntil([&] { return server->notices.size() > before; }));
    const RecordingNotificationServer::Notify notice = server->notices.back();
    EXPECT_FALSE(notice.title.contains(QStringLiteral("hunter2"))) << notice.title.toStdString();
    EXPECT_FALSE(notice.body.contains(QStringLiteral("hunter2"))) << notice.body.toStdString();
    EXPECT_TRUE((notice.title + notice.body).contains(QStringLiteral("Password"), Qt::CaseInsensitive))
        << notice.title.toStdString() << " / " << notice.body.toStdString();
}

TEST_F(NotificationsRoot, WithTheServiceGoneNothingIsPostedAndNothingRemembered)
{
    server->quit();
    const qsizetype before = server->notices.size();
    const qsizetype lines = seenLines->size();
    const Screenshot shot = recognised(803, QStringLiteral("Your login code is 551207"));
    // The notifier's last word on this screenshot: skipped, or refused by a service that is gone.
    ASSERT_TRUE(waitUntil([&] {
        for (qsizetype i = lines; i < seenLines->size(); ++i) {
            const QString &line = seenLines->at(i);
            if (line.contains(QStringLiteral("detected-data notice skipped — not authorized"))
                || line.contains(QStringLiteral("detected-data notice delivery failed")))
                return true;
        }
        return false;
    }));
    EXPECT_EQ(server->notices.size(), before);
    EXPECT_FALSE(remembered().contains(uuidText(shot.id())));
    ASSERT_TRUE(server->start());
}

} // namespace
