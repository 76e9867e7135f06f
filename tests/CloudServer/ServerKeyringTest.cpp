// The sync server's password in the desktop keyring, on a Secret Service of the test's own
// (GNOME Keyring on a private session bus): a role that must sign in with a password is refused
// while neither libpq's passfile nor the keyring holds it, sync is off with the reason in the log
// and the sync settings, and the password typed into the settings' field goes to the keyring and
// signs the running program in. A missing, wrong or unreachable password answers notAuthenticated
// and never reaches a log line or the settings file.

#include "tests/App/CloudRootSupport.h"
#include "tests/App/SettingsRootSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/CloudPostgres/PostgresCloudBackend.h"
#include "tests/CloudServer/PrivateKeyring.h"
#include "tests/CloudServer/ProgramSettings.h"

#include "CloudConfig/CloudConfig.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "Platform/Cloud/Postgres/PostgresKeyring.h"
#include "tessaly/Settings/ServerPasswordRow.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tests/support/RecordedLogLines.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

QByteArray generatedPassword()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16)
        + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

qint64 liveRecordsOf(PostgresCloudBackend &server, const QString &owner)
{
    PostgresStatement live(server.admin().connection(),
        "SELECT count(*) FROM tessaly.records r JOIN tessaly.zones z ON z.id = r.zone"
        " WHERE z.owner = $1 AND NOT r.deleted");
    live.bind(1, owner);
    return live.step() ? live.int64(0) : -1;
}

// Neither the log nor the program's settings file ever holds the password.
void expectNowhere(const QByteArray &password, const RecordedLogLines &log)
{
    EXPECT_FALSE(log.containsSince(0, QString::fromLatin1(password))) << "the password reached the log";
    QSettings settings;
    settings.sync();
    QFile file(settings.fileName());
    if (file.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(file.readAll().contains(password)) << "the password reached the settings file";
    }
}

// The program launched on the private server as a user who must sign in with a password,
// talking to the keyring's session bus, with nothing stored yet: sync is off until it is.
class PasswordRoleProgram {
public:
    PasswordRoleProgram(PrivateKeyring::SecretService service, const QString &user)
        : keyring(service)
        , user(user)
    {
    }

    void launch()
    {
        ASSERT_TRUE(keyring.failure().isEmpty()) << qPrintable(keyring.failure());
        server.provisionUserWithPassword(user, password);
        configured.emplace(serverSettings(server, user));
        keyring.useBus();
        ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(40, 30)));
        services = root.tray->services();
        ASSERT_TRUE(services->usesServerCloud());
        ASSERT_TRUE(log.waitForSince(0, QStringLiteral("cloud: Sync is off:"), trayRootDeadlineMs));
    }

    // Types the password (the right one unless named) into the sync settings' field and saves
    // it; the row, once it answered. Opens the window unless it is open.
    ServerPasswordRow *savePasswordInSettings(SettingsView *&view, const QByteArray &typed = {})
    {
        if (!view)
            view = openSettings(*root.tray, SettingsTab::syncStorage);
        if (!view)
            return nullptr;
        auto *row = child<ServerPasswordRow>(*view, SettingsTab::syncStorage, QStringLiteral("serverPasswordRow"));
        if (!row)
            return nullptr;
        EXPECT_EQ(row->passwordField()->echoMode(), QLineEdit::Password);
        row->passwordField()->setText(QString::fromLatin1(typed.isEmpty() ? password : typed));
        row->saveButton()->click();
        EXPECT_TRUE(row->passwordField()->text().isEmpty());
        EXPECT_TRUE(processEventsUntil([&] { return row->result()->kind().has_value(); }, trayRootDeadlineMs));
        return row;
    }

    PrivateKeyring keyring;
    PostgresCloudBackend server;
    const QString user;
    const QByteArray password = generatedPassword();
    std::optional<ProgramSettings> configured;
    QTemporaryDir dir;
    RecordedLogLines log;
    TrayRoot root;
    AppServices *services = nullptr;
};

TEST(ServerKeyring, APasswordSavedInTheSyncSettingsSignsTheRunningProgramIn)
{
    PasswordRoleProgram program(PrivateKeyring::SecretService::unlocked, QStringLiteral("carol"));
    ASSERT_NO_FATAL_FAILURE(program.launch());
    AppServices *services = program.services;
    ASSERT_NE(dynamic_cast<PostgresCloudService *>(services->cloudService()), nullptr);
    // Nothing holds the password yet: the server refuses the login and sync is off, saying why.
    EXPECT_TRUE(services->cloudRefusal().contains(QStringLiteral("desktop keyring")))
        << qPrintable(services->cloudRefusal());
    EXPECT_EQ(liveRecordsOf(program.server, program.user), 0);

    // The open window says why sync is off; the program may sign in again as soon as the
    // password is saved, so the line is read before.
    SettingsView *view = openSettings(*program.root.tray, SettingsTab::syncStorage);
    ASSERT_NE(view, nullptr);
    auto *refusal = child<QLabel>(*view, SettingsTab::syncStorage, QStringLiteral("cloudRefusalLabel"));
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->text().startsWith(QStringLiteral("Sync is off: "))) << qPrintable(refusal->text());
    ServerPasswordRow *row = program.savePasswordInSettings(view);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->result()->kind(), SettingsResultLine::Kind::success) << qPrintable(row->result()->text());
    // The program signs in again with it, and the open window's line goes.
    EXPECT_TRUE(waitUntil([&] { return refusal->isHidden(); })) << qPrintable(refusal->text());

    // The keyring's entry is the one the back-end reads, and the engine signs in and uploads.
    EXPECT_TRUE(waitUntil([&] { return liveRecordsOf(program.server, program.user) > 0; }))
        << "nothing reached the server after the password was stored";
    EXPECT_EQ(wait(services->cloudService()->accountStatus()).value(), CloudAccountState::available);
    EXPECT_TRUE(services->cloudRefusal().isEmpty()) << qPrintable(services->cloudRefusal());
    view->window()->close();
    expectNowhere(program.password, program.log);
}

// The sync settings stay open while the user saves a wrong password, then the right one: the
// "Sync is off" line follows each answer of the server without reopening the window.
TEST(ServerKeyring, TheOpenSyncSettingsFollowWhatTheServerAnswersEachSavedPassword)
{
    PasswordRoleProgram program(PrivateKeyring::SecretService::unlocked, QStringLiteral("grace"));
    ASSERT_NO_FATAL_FAILURE(program.launch());
    AppServices *services = program.services;
    SettingsView *view = openSettings(*program.root.tray, SettingsTab::syncStorage);
    ASSERT_TRUE(view);
    auto *refusal = child<QLabel>(*view, SettingsTab::syncStorage, QStringLiteral("cloudRefusalLabel"));
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->isHidden());
    EXPECT_TRUE(refusal->text().contains(QStringLiteral("Save the server's password below"))) << qPrintable(refusal->text());

    const QByteArray wrong = generatedPassword();
    ServerPasswordRow *row = program.savePasswordInSettings(view, wrong);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->result()->kind(), SettingsResultLine::Kind::success) << qPrintable(row->result()->text());
    // Stored, but the server refuses it: the line comes back with the server's answer.
    EXPECT_TRUE(waitUntil([&] {
        return !refusal->isHidden() && refusal->text().contains(QStringLiteral("refused the login"));
    })) << qPrintable(refusal->text());

    ASSERT_TRUE(program.savePasswordInSettings(view));
    EXPECT_TRUE(waitUntil([&] { return liveRecordsOf(program.server, program.user) > 0; }))
        << "nothing reached the server after the right password was stored";
    EXPECT_TRUE(waitUntil([&] { return services->cloudRefusal().isEmpty(); }));
    EXPECT_TRUE(refusal->isHidden()) << qPrintable(refusal->text());
    view->window()->close();
    expectNowhere(program.password, program.log);
    expectNowhere(wrong, program.log);
}

// On the server back-end alone: what the keyring holds decides, and each refusal is the cloud's
// notAuthenticated with a reason for "Sync is off: …".
TEST(ServerKeyring, AMissingOrWrongPasswordIsNotAuthenticatedAndNamesNoPassword)
{
    PrivateKeyring keyring(PrivateKeyring::SecretService::unlocked);
    ASSERT_TRUE(keyring.failure().isEmpty()) << qPrintable(keyring.failure());
    PostgresCloudBackend server;
    QTemporaryDir caches;
    const struct {
        const char *what;
        const char *user;
        bool storeWrongOne;
        QString reason;
    } cases[] = {
        { "no entry in the keyring", "dave", false, QStringLiteral("neither libpq's passfile nor the desktop keyring") },
        { "a wrong password in the keyring", "erin", true,
            QStringLiteral("refused the login with the password in the desktop keyring") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordedLogLines log;
        const QString user = QString::fromLatin1(c.user);
        const QByteArray password = generatedPassword();
        const QByteArray wrong = generatedPassword();
        server.provisionUserWithPassword(user, password);
        const PostgresSettings settings = server.server().as(user, server.database());
        if (c.storeWrongOne) {
            ASSERT_TRUE(wait(PostgresKeyring::storePassword(PostgresKeyring::keyFor(settings), wrong)).ok());
        }
        PostgresCloudService service(settings, server.clock(), caches.filePath(user));
        QString told;
        QObject::connect(&service, &PostgresCloudService::loginProblemChanged,
            [&](const QString &reason) { told = reason; });
        EXPECT_EQ(wait(service.accountStatus()).value(), CloudAccountState::noAccount);
        EXPECT_TRUE(told.contains(c.reason)) << qPrintable(told);
        const CloudResult<void> saved = wait(service.privateDatabase().saveZone(CloudConfig::screenshotsZoneID()));
        ASSERT_FALSE(saved.ok());
        EXPECT_TRUE(saved.error().is(CloudErrorCode::notAuthenticated)) << qPrintable(saved.error().description());
        EXPECT_EQ(int(CloudErrorCode::notAuthenticated), 9);
        EXPECT_FALSE(saved.error().description().contains(QString::fromLatin1(wrong)));
        expectNowhere(password, log);
        expectNowhere(wrong, log);
    }
}

// A session bus without any Secret Service: sync is off with the reason, the password cannot
// be saved (the settings say why), and the program runs on.
TEST(ServerKeyring, WithoutAKeyringSyncIsOffAndTheProgramRunsOn)
{
    PasswordRoleProgram program(PrivateKeyring::SecretService::none, QStringLiteral("frank"));
    ASSERT_NO_FATAL_FAILURE(program.launch());
    EXPECT_TRUE(program.services->cloudRefusal().contains(QStringLiteral("desktop keyring cannot be read")))
        << qPrintable(program.services->cloudRefusal());
    SettingsView *view = nullptr;
    ServerPasswordRow *row = program.savePasswordInSettings(view);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->result()->kind(), SettingsResultLine::Kind::failure);
    EXPECT_TRUE(row->result()->text().contains(QStringLiteral("desktop keyring"))) << qPrintable(row->result()->text());
    view->window()->close();
    EXPECT_EQ(liveRecordsOf(program.server, program.user), 0);
    EXPECT_NE(program.services->store(), nullptr);
    expectNowhere(program.password, program.log);
}

} // namespace
} // namespace tessaly::test
