// The cloud on a PostgreSQL server as the running program sets it up: "cloud.backend" =
// "postgres" and the "cloud.postgres.*" settings make the server this library's cloud (the sync
// engine sends to it and hears its pushes); a configuration that must not or cannot be used is
// refused before any connection, said once in the log and in the sync settings, and the program
// runs on without a cloud.

#include "tests/App/CloudRootSupport.h"
#include "tests/App/SettingsRootSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/CloudPostgres/PostgresCloudBackend.h"
#include "tests/CloudServer/ProgramSettings.h"

#include "CloudConfig/CloudConfig.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "Sync/DevicePresence.h"
#include "Sync/SyncEngine.h"
#include "tessaly/Onboarding/ContainerCloudAccount.h"
#include "tessaly/Settings/SyncStorageSettings.h"
#include "tests/support/RecordedLogLines.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

const QString kAlice = QStringLiteral("alice");

std::vector<CloudRecord> screenshotsOnTheServer(CloudService &machine)
{
    const CloudResult<CloudZoneChanges> changes
        = wait(machine.privateDatabase().fetchZoneChanges(CloudConfig::screenshotsZoneID(), std::nullopt));
    return changes.ok() ? changes.value().changedRecords : std::vector<CloudRecord>();
}

TEST(CloudServerRoot, TheConfiguredServerIsTheProgramsCloudBothWays)
{
    PostgresCloudBackend server;
    server.provisionUser(kAlice);
    ProgramSettings configured(serverSettings(server, kAlice));
    QTemporaryDir dir;
    RecordedLogLines log;
    TrayRoot root;
    ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(66, 44)));
    AppServices *services = root.tray->services();
    ASSERT_NE(dynamic_cast<PostgresCloudService *>(services->cloudService()), nullptr);
    EXPECT_EQ(CloudConfig::container(), services->cloudService());
    EXPECT_NE(services->syncEngineControl(), nullptr);
    EXPECT_TRUE(services->cloudRefusal().isEmpty());
    ContainerCloudAccount onboardingView([services] { return services->cloudAccountStatus(); });
    EXPECT_EQ(wait(onboardingView.availability()), CloudAvailability::available);
    EXPECT_EQ(wait(services->cloudService()->currentUserName()).value(), kAlice);

    // The imported picture goes up to the server, its original with it, where the user's other
    // machine reads it.
    std::unique_ptr<PostgresCloudService> other = server.anotherMachine(kAlice);
    ASSERT_TRUE(waitUntil([&] {
        for (const CloudRecord &record : screenshotsOnTheServer(*other)) {
            if (record.valueAs<int64_t>(QStringLiteral("width")) == 66)
                return record.hasValue(QStringLiteral("original"));
        }
        return false;
    })) << "the screenshot did not reach the server";

    // The other machine's write reaches this program as the server's push, and its engine fetches.
    const qsizetype mark = log.mark();
    CloudRecord phone(DevicePresence::recordType(), DevicePresence::recordID(DevicePresencePlatform::iOS));
    phone.setValue(QStringLiteral("platform"), QStringLiteral("ios"));
    CloudModifyRequest save;
    save.recordsToSave = { phone };
    ASSERT_TRUE(wait(other->privateDatabase().modifyRecords(save)).ok());
    EXPECT_TRUE(log.waitForSince(mark, QStringLiteral("handlePush → fetchChanges"), trayRootDeadlineMs));
}

// Configurations the program refuses before it connects: each leaves it running without a cloud,
// with one line in the log and the same reason in the sync settings.
TEST(CloudServerRoot, ARefusedConfigurationIsToldOnceAndTheProgramRunsWithoutACloud)
{
    const struct {
        const char *what;
        QMap<QString, QVariant> settings;
        QString reasonNames;
    } cases[] = {
        { "a remote host in the clear",
            { { QStringLiteral("cloud.postgres.host"), QStringLiteral("192.0.2.7") },
                { QStringLiteral("cloud.postgres.database"), QStringLiteral("tessaly") },
                { QStringLiteral("cloud.postgres.user"), kAlice } },
            QStringLiteral("verify-full") },
        { "a remote host verified without a root certificate",
            { { QStringLiteral("cloud.postgres.host"), QStringLiteral("db.example.org") },
                { QStringLiteral("cloud.postgres.sslmode"), QStringLiteral("verify-full") },
                { QStringLiteral("cloud.postgres.database"), QStringLiteral("tessaly") },
                { QStringLiteral("cloud.postgres.user"), kAlice } },
            QStringLiteral("root certificate") },
        { "no server at all", {}, QStringLiteral("cloud.postgres.host") },
        { "no user",
            { { QStringLiteral("cloud.postgres.host"), QStringLiteral("127.0.0.1") },
                { QStringLiteral("cloud.postgres.database"), QStringLiteral("tessaly") } },
            QStringLiteral("cloud.postgres.user") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QMap<QString, QVariant> settings = c.settings;
        settings.insert(QStringLiteral("cloud.backend"), QStringLiteral("postgres"));
        ProgramSettings configured(settings);
        RecordedLogLines log;
        {
            TrayRoot root;
            root.launch();
            ASSERT_TRUE(root.waitUntilStarted());
            AppServices *services = root.tray->services();
            EXPECT_EQ(services->cloudService(), nullptr);
            EXPECT_EQ(services->syncEngineControl(), nullptr);
            EXPECT_EQ(CloudConfig::container(), nullptr);
            EXPECT_TRUE(services->cloudRefusal().contains(c.reasonNames))
                << qPrintable(services->cloudRefusal());
            const QStringList told = log.linesStartingWith(QStringLiteral("buildServices: no cloud sync:"));
            ASSERT_EQ(told.size(), 1) << qPrintable(told.join(u'\n'));
            EXPECT_TRUE(told.front().contains(services->cloudRefusal()));
            EXPECT_FALSE(told.front().contains(kAlice)) << "the log names no account";

            SettingsView *view = openSettings(*root.tray, SettingsTab::syncStorage);
            ASSERT_TRUE(view);
            auto *refusal
                = child<QLabel>(*view, SettingsTab::syncStorage, QStringLiteral("cloudRefusalLabel"));
            ASSERT_TRUE(refusal);
            EXPECT_TRUE(refusal->text().contains(services->cloudRefusal())) << qPrintable(refusal->text());
            view->window()->close();
            // The library works on: a screenshot is still taken in.
            EXPECT_NE(services->store(), nullptr);
        }
    }
}

} // namespace
} // namespace tessaly::test
