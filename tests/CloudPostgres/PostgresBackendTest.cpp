#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include "Platform/Cloud/CloudAssetStore.h"
#include "Platform/Cloud/ContainerFieldsCodec.h"
#include "Platform/Cloud/Postgres/PostgresRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include "Core/Sha256.h"

#include "tests/support/FileIdentity.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

const QString kAlice = QStringLiteral("alice");
const CloudZoneID kZone { QStringLiteral("Screenshots") };

CloudRecord screenshot(const QString &name, int64_t width = 100)
{
    CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { name, kZone });
    record.setValue(QStringLiteral("width"), width);
    return record;
}

// A screenshot whose original is a new file of these bytes at `path` (readable by others, so
// that its local copy is written rather than linked), with no digest given.
CloudRecord screenshotWithOriginal(const QString &name, const QString &path, const QByteArray &bytes)
{
    CloudRecord record = screenshot(name);
    EXPECT_TRUE(test::writeFile(path, bytes, 0644));
    record.setValue(QStringLiteral("original"), CloudAsset { path, QByteArray(), bytes.size() });
    return record;
}

CloudModifyRequest saving(std::vector<CloudRecord> records)
{
    CloudModifyRequest request;
    request.recordsToSave = std::move(records);
    return request;
}

// Runs `done` until it holds, asking the server again each time; for states that only the
// server can tell (a session waiting on a lock).
template<class F>
bool eventually(F done)
{
    for (int attempt = 0; attempt < 100000; ++attempt) {
        if (done())
            return true;
        QThread::yieldCurrentThread();
    }
    return false;
}

int64_t scalar(PostgresConnection &connection, const char *sql)
{
    PostgresStatement statement(connection, sql);
    return statement.step() ? statement.int64(0) : -1;
}

// The bytes of an asset's local copy; none without one.
QByteArray readBack(const std::optional<CloudAsset> &asset)
{
    QFile file(asset ? asset->filePath : QString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saves the records through the writer, every one of them, each with the writer's own copy of
// its original holding exactly these bytes.
void saveAndExpectEveryOriginalWhole(PostgresCloudService &writer, const std::vector<CloudRecord> &records,
    const std::map<QString, QByteArray> &originals)
{
    auto saved = wait(writer.privateDatabase().modifyRecords(saving(records)));
    ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    ASSERT_EQ(saved->saveResults.size(), records.size());
    for (const auto &[id, result] : saved->saveResults) {
        ASSERT_TRUE(result.ok()) << qPrintable(result.error().description());
        EXPECT_EQ(readBack(result.value().valueAs<CloudAsset>(QStringLiteral("original"))),
            originals.at(id.recordName));
    }
}

// A machine with no copies yet fetches the zone's first page: every record of `originals` comes
// with a local copy of its original's bytes, and each thumbnail holds `thumbnail`.
void expectANewMachineGetsEveryFile(const PostgresSettings &settings, PostgresCloudBackend &backend,
    const QString &cache, const std::map<QString, QByteArray> &originals, const QByteArray &thumbnail)
{
    PostgresCloudService fresh(settings, backend.clock(), cache);
    auto page = wait(fresh.privateDatabase().fetchZoneChanges(kZone, std::nullopt, 10));
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->changedRecords.size(), originals.size());
    for (const CloudRecord &record : page->changedRecords) {
        SCOPED_TRACE(record.recordID().recordName.toStdString());
        const auto original = originals.find(record.recordID().recordName);
        ASSERT_NE(original, originals.end());
        EXPECT_EQ(readBack(record.valueAs<CloudAsset>(QStringLiteral("original"))), original->second);
        EXPECT_EQ(readBack(record.valueAs<CloudAsset>(QStringLiteral("thumbnail"))), thumbnail);
    }
}

// A machine with no copies yet fetches the zone's first page, all of it: each record of
// `originals` comes with a local copy of exactly its original's bytes.
void expectANewMachineGetsEveryOriginal(const PostgresSettings &settings, PostgresCloudBackend &backend,
    const QString &cache, const std::map<QString, QByteArray> &originals)
{
    PostgresCloudService fresh(settings, backend.clock(), cache);
    auto page = wait(fresh.privateDatabase().fetchZoneChanges(kZone, std::nullopt, int(originals.size())));
    ASSERT_TRUE(page.ok()) << qPrintable(page.error().description());
    ASSERT_EQ(page->changedRecords.size(), originals.size());
    for (const CloudRecord &record : page->changedRecords) {
        SCOPED_TRACE(record.recordID().recordName.toStdString());
        EXPECT_EQ(readBack(record.valueAs<CloudAsset>(QStringLiteral("original"))),
            originals.at(record.recordID().recordName));
    }
}

TEST(PostgresSettings, AServerOffThisMachineNeedsVerifyFullWithARootCertificateBeforeAnyConnection)
{
    const struct {
        const char *what;
        QString host;
        QString sslMode;
        QString rootCert;
        QString service;
        bool accepted;
    } cases[] = {
        { "loopback", QStringLiteral("127.0.0.1"), {}, {}, {}, true },
        { "anywhere in 127/8", QStringLiteral("127.3.2.1"), {}, {}, {}, true },
        { "IPv6 loopback", QStringLiteral("::1"), {}, {}, {}, true },
        { "a Unix socket folder", QStringLiteral("/run/postgresql"), {}, {}, {}, true },
        { "a remote host in the clear", QStringLiteral("192.0.2.7"), {}, {}, {}, false },
        { "a remote host with require only", QStringLiteral("192.0.2.7"), QStringLiteral("require"),
            QStringLiteral("/etc/ca.pem"), {}, false },
        { "verify-full without a root certificate", QStringLiteral("db.example.org"),
            QStringLiteral("verify-full"), {}, {}, false },
        { "verify-full with a root certificate", QStringLiteral("db.example.org"),
            QStringLiteral("verify-full"), QStringLiteral("/etc/ca.pem"), {}, true },
        { "a name, even localhost, resolves elsewhere", QStringLiteral("localhost"), {}, {}, {}, false },
        { "a service file may name any host", {}, {}, {}, QStringLiteral("work"), false },
        { "a service with verify-full", {}, QStringLiteral("verify-full"), QStringLiteral("/etc/ca.pem"),
            QStringLiteral("work"), true },
        { "nothing configured", {}, {}, {}, {}, false },
    };
    for (const auto &c : cases) {
        PostgresSettings settings;
        settings.host = c.host;
        settings.sslMode = c.sslMode;
        settings.sslRootCert = c.rootCert;
        settings.service = c.service;
        EXPECT_EQ(settings.check().ok(), c.accepted) << c.what;
    }
    // Refused before anything reaches the network: TEST-NET-1 routes nowhere, and the refusal
    // names the missing TLS, not an unreachable host.
    PostgresSettings remote;
    remote.host = QStringLiteral("192.0.2.7");
    remote.user = QStringLiteral("alice");
    auto opened = PostgresConnection::open(remote);
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().message.contains(QStringLiteral("verify-full")));
    EXPECT_FALSE(opened.error().message.contains(QStringLiteral("alice")));
}

TEST(PostgresBackend, AConnectionWithVerifyFullUsesTlsAndAnUnknownRootIsRefused)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    PostgresSettings settings = backend.server().as(kAlice, backend.database());
    settings.sslMode = QStringLiteral("verify-full");
    settings.sslRootCert = backend.server().rootCert;
    auto verified = PostgresConnection::open(settings);
    ASSERT_TRUE(verified.ok()) << qPrintable(verified.error().description());
    EXPECT_EQ(
        scalar(*verified.value(), "SELECT count(*) FROM pg_stat_ssl WHERE pid = pg_backend_pid() AND ssl"),
        1);

    settings.sslRootCert = backend.server().otherRootCert;
    auto refused = PostgresConnection::open(settings);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(CloudErrorCode::networkUnavailable))
        << qPrintable(refused.error().description());
}

TEST(PostgresSettings, TheParametersNameEverythingThatDecidesWhereAndHowSecurelyLibpqConnects)
{
    const struct {
        const char *what;
        QString host;
        int port;
        QString service;
        QByteArray hostaddr;
        QByteArray portParameter;
    } cases[] = {
        { "an address", QStringLiteral("127.0.0.1"), 0, {}, "127.0.0.1", "5432" },
        { "an IPv6 address and a port", QStringLiteral("::1"), 6543, {}, "::1", "6543" },
        { "a Unix socket folder", QStringLiteral("/run/postgresql"), 0, {}, {}, "5432" },
        { "a name, which libpq resolves", QStringLiteral("db.example.org"), 0, {}, {}, "5432" },
        { "a service, whose file says where", {}, 0, QStringLiteral("work"), {}, {} },
    };
    for (const auto &c : cases) {
        PostgresSettings settings;
        settings.host = c.host;
        settings.port = c.port;
        settings.service = c.service;
        std::map<QByteArray, QByteArray> params;
        for (const auto &[key, value] : settings.connectionParameters())
            params[key] = value;
        const auto value = [&](const char *key) { return params.count(key) ? params.at(key) : QByteArray(); };
        EXPECT_EQ(value("hostaddr"), c.hostaddr) << c.what;
        EXPECT_EQ(value("port"), c.portParameter) << c.what;
        EXPECT_EQ(value("sslmode"), QByteArray("prefer")) << c.what;
        EXPECT_EQ(value("gssencmode"), QByteArray("disable")) << c.what;
        EXPECT_EQ(value("ssl_min_protocol_version"), QByteArray("TLSv1.2")) << c.what;
    }
}

// Sets libpq's environment variables for a test, and puts back what was there before.
class LibpqEnvironment {
public:
    explicit LibpqEnvironment(const std::vector<std::pair<const char *, QByteArray>> &variables)
    {
        for (const auto &[name, value] : variables) {
            m_saved.emplace_back(name,
                qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
            qputenv(name, value);
        }
    }
    ~LibpqEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// A service file (PGSERVICEFILE) in a temporary folder whose service "elsewhere" names another
// address, another port and no TLS.
QString serviceFileNaming(const QTemporaryDir &folder, const QByteArray &address)
{
    const QString path = folder.filePath(QStringLiteral("pg_service.conf"));
    EXPECT_TRUE(test::writeFile(path,
        "[elsewhere]\nhost=" + address + "\nhostaddr=" + address
            + "\nport=1\nsslmode=disable\ngssencmode=require\n",
        0600));
    return path;
}

TEST(PostgresBackend, TheConnectionGoesWhereTheSettingsSayWhateverLibpqsEnvironmentSays)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    QTemporaryDir folder;
    const QByteArray serviceFile = serviceFileNaming(folder, "127.0.0.3").toUtf8();
    const struct {
        const char *what;
        std::vector<std::pair<const char *, QByteArray>> variables;
    } cases[] = {
        { "PGHOSTADDR", { { "PGHOSTADDR", "127.0.0.2" } } },
        { "a service with another hostaddr",
            { { "PGSERVICEFILE", serviceFile }, { "PGSERVICE", "elsewhere" } } },
        { "PGSSLMODE=disable", { { "PGSSLMODE", "disable" } } },
        { "PGGSSENCMODE=require", { { "PGGSSENCMODE", "require" } } },
        { "PGHOST and PGPORT", { { "PGHOST", "127.0.0.2" }, { "PGPORT", "1" } } },
    };
    for (const auto &c : cases) {
        // The rule of the settings: verify-full with the server's root, or the default on this
        // machine (TLS when the server offers it, as the private server does).
        for (const bool verifyFull : { true, false }) {
            SCOPED_TRACE(std::string(c.what) + (verifyFull ? ", verify-full" : ", the default"));
            PostgresSettings settings = backend.server().as(kAlice, backend.database());
            if (verifyFull) {
                settings.sslMode = QStringLiteral("verify-full");
                settings.sslRootCert = backend.server().rootCert;
            }
            const LibpqEnvironment environment(c.variables);
            auto opened = PostgresConnection::open(settings);
            ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
            PostgresStatement where(*opened.value(),
                "SELECT host(inet_server_addr()), inet_server_port(), ssl FROM pg_stat_ssl"
                " WHERE pid = pg_backend_pid()");
            ASSERT_TRUE(where.step());
            EXPECT_EQ(where.text(0), QStringLiteral("127.0.0.1"));
            EXPECT_EQ(where.int64(1), backend.server().port);
            EXPECT_TRUE(where.boolean(2)) << "not over TLS";
        }
    }
}

TEST(PostgresBackend, AnAddressFromTheEnvironmentIsRefusedWhereTheSettingsLeaveTheAddressToLibpq)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    // The server's Unix socket, which needs no TLS: it connects there, and nowhere else.
    PostgresSettings socket = backend.server().as(kAlice, backend.database());
    socket.host = backend.server().socket;
    ASSERT_FALSE(socket.host.isEmpty());
    {
        auto opened = PostgresConnection::open(socket);
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        EXPECT_EQ(scalar(*opened.value(),
                      "SELECT count(*) FROM pg_stat_activity WHERE pid = pg_backend_pid()"
                      " AND client_addr IS NULL AND client_port = -1"),
            1)
            << "not through the socket";
    }
    // A name needs verify-full, which the certificate holds whatever address the name has; an
    // address from the environment is refused there too.
    PostgresSettings named = backend.server().as(kAlice, backend.database());
    named.host = QStringLiteral("localhost");
    named.sslMode = QStringLiteral("verify-full");
    named.sslRootCert = backend.server().rootCert;
    QTemporaryDir folder;
    // TEST-NET-1 routes nowhere: were the connection to go there, the test would wait for the
    // connect timeout and fail.
    const QByteArray serviceFile = serviceFileNaming(folder, "192.0.2.1").toUtf8();
    const struct {
        const char *what;
        const PostgresSettings &settings;
        std::vector<std::pair<const char *, QByteArray>> variables;
    } cases[] = {
        { "a socket and PGHOSTADDR", socket, { { "PGHOSTADDR", "192.0.2.1" } } },
        { "a socket and a service with a hostaddr", socket,
            { { "PGSERVICEFILE", serviceFile }, { "PGSERVICE", "elsewhere" } } },
        { "a name and PGHOSTADDR", named, { { "PGHOSTADDR", "127.0.0.1" } } },
    };
    for (const auto &c : cases) {
        const LibpqEnvironment environment(c.variables);
        auto opened = PostgresConnection::open(c.settings);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_TRUE(opened.error().is(CloudErrorCode::networkUnavailable))
            << c.what << ": " << qPrintable(opened.error().description());
        EXPECT_TRUE(opened.error().message.contains(QStringLiteral("PGHOSTADDR")))
            << c.what << ": " << qPrintable(opened.error().message);
    }
}

TEST(PostgresBackend, ASchemaOfANewerVersionAnswersIncompatibleVersionAndNoneBadContainer)
{
    PostgresCloudBackend backend;
    ASSERT_TRUE(wait(backend.as(kAlice).privateDatabase().saveZone(kZone)).ok());
    backend.admin().exec("UPDATE tessaly.schema_version SET version = version + 1");
    auto newer = backend.anotherMachine(kAlice);
    auto refused = wait(newer->privateDatabase().fetchAllZones());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(CloudErrorCode::incompatibleVersion))
        << qPrintable(refused.error().description());

    backend.admin().exec("DROP SCHEMA tessaly CASCADE");
    auto none = wait(backend.anotherMachine(kAlice)->privateDatabase().fetchAllZones());
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.error().is(CloudErrorCode::badContainer)) << qPrintable(none.error().description());
}

TEST(PostgresBackend, ARefusedLoginIsNotAuthenticatedAndTheAccountReadsAsNone)
{
    PostgresCloudBackend backend;
    ManualClock clock;
    QTemporaryDir cache;
    PostgresCloudService stranger(
        backend.server().as(QStringLiteral("nobody_here"), backend.database()), clock, cache.path());
    EXPECT_EQ(wait(stranger.accountStatus()).value(), CloudAccountState::noAccount);
    auto zones = wait(stranger.privateDatabase().fetchAllZones());
    ASSERT_FALSE(zones.ok());
    EXPECT_TRUE(zones.error().is(CloudErrorCode::notAuthenticated))
        << qPrintable(zones.error().description());
    EXPECT_FALSE(zones.error().message.contains(QStringLiteral("nobody_here")));
}

TEST(PostgresBackend, ALostConnectionAnswersNetworkFailureOnceAndTheNextCallConnectsAgain)
{
    PostgresCloudBackend backend;
    CloudDatabase &alices = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(alices.saveZone(kZone)).ok());
    ASSERT_TRUE(wait(alices.modifyRecords(saving({ screenshot(QStringLiteral("A")) }))).ok());
    backend.admin().exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                         " WHERE usename = 'alice' AND datname = current_database()");
    auto lost = wait(alices.fetchRecord(CloudRecordID { QStringLiteral("A"), kZone }));
    ASSERT_FALSE(lost.ok());
    EXPECT_TRUE(lost.error().is(CloudErrorCode::networkFailure)) << qPrintable(lost.error().description());
    auto again = wait(alices.fetchRecord(CloudRecordID { QStringLiteral("A"), kZone }));
    EXPECT_TRUE(again.ok());
}

TEST(PostgresBackend, AStatementPastItsTimeoutAnswersServiceUnavailableAndWritesNothing)
{
    PostgresCloudBackend backend;
    ASSERT_TRUE(wait(backend.as(kAlice).privateDatabase().saveZone(kZone)).ok());
    auto slow = backend.anotherMachine(kAlice, 1);
    ASSERT_TRUE(wait(slow->privateDatabase().fetchAllZones()).ok());
    // The administrator holds the records table; the save waits for it until the server gives up.
    ServerAdmin holder(backend.server(), backend.database());
    holder.exec("BEGIN; LOCK TABLE tessaly.records IN ACCESS EXCLUSIVE MODE");
    auto saved = wait(slow->privateDatabase().modifyRecords(saving({ screenshot(QStringLiteral("T")) })));
    holder.exec("ROLLBACK");
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().is(CloudErrorCode::serviceUnavailable))
        << qPrintable(saved.error().description());
    EXPECT_TRUE(
        wait(backend.as(kAlice).privateDatabase().fetchRecord(CloudRecordID { QStringLiteral("T"), kZone }))
            .error()
            .is(CloudErrorCode::unknownItem));
}

TEST(PostgresBackend, OfTwoMachinesSavingOneTagExactlyOneWinsAndTheOtherGetsItsRecord)
{
    PostgresCloudBackend backend;
    CloudDatabase &first = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(first.saveZone(kZone)).ok());
    auto base = wait(first.modifyRecords(saving({ screenshot(QStringLiteral("A"), 1) })));
    ASSERT_TRUE(base.ok());
    const CloudRecord read = base->saveResults.at(0).second.value();
    auto other = backend.anotherMachine(kAlice);
    for (int round = 0; round < 20; ++round) {
        auto current = wait(first.fetchRecord(read.recordID()));
        ASSERT_TRUE(current.ok());
        CloudRecord mine = current.value();
        CloudRecord theirs = current.value();
        mine.setValue(QStringLiteral("width"), int64_t(1000 + round));
        theirs.setValue(QStringLiteral("width"), int64_t(2000 + round));
        auto a = first.modifyRecords(saving({ mine }));
        auto b = other->privateDatabase().modifyRecords(saving({ theirs }));
        auto ra = wait(a);
        auto rb = wait(b);
        ASSERT_TRUE(ra.ok() && rb.ok());
        const auto &sa = ra->saveResults.at(0).second;
        const auto &sb = rb->saveResults.at(0).second;
        ASSERT_NE(sa.ok(), sb.ok()) << "round " << round;
        const auto &loser = sa.ok() ? sb : sa;
        const auto &winner = sa.ok() ? sa : sb;
        ASSERT_TRUE(loser.error().is(CloudErrorCode::serverRecordChanged));
        ASSERT_TRUE(loser.error().serverRecord);
        EXPECT_EQ(loser.error().serverRecord->recordChangeTag(), winner.value().recordChangeTag());
        EXPECT_EQ(loser.error().serverRecord->valueAs<int64_t>(QStringLiteral("width")),
            winner.value().valueAs<int64_t>(QStringLiteral("width")));
    }
}

// Alice's machine, its zone made, saving records whose files lie in a folder of the test's own.
class PostgresBackendFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(wait(writer.privateDatabase().saveZone(kZone)).ok()); }

    static PostgresSettings provisioned(PostgresCloudBackend &backend)
    {
        backend.provisionUser(kAlice);
        return backend.server().as(kAlice, backend.database());
    }

    // A file of these bytes in the folder, as an asset with no digest given.
    CloudAsset file(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        return CloudAsset { path, QByteArray(), bytes.size() };
    }

    // The program's own limits (the tests' backend lowers them below one chunk).
    PostgresCloudBackend backend;
    const PostgresSettings settings = provisioned(backend);
    QTemporaryDir files;
    PostgresCloudService writer { settings, backend.clock(), files.filePath(QStringLiteral("writer")) };
};

// A machine with no copies yet: a page of changes and a query hand out every asset of their
// records as a local copy of the right bytes, an asset two records share among them.
TEST_F(PostgresBackendFiles, FetchedRecordsBringTheirAssetsAsCopiesOfTheRightBytes)
{
    const auto put = [&](const QByteArray &bytes) {
        const CloudAsset written = file(QStringLiteral("asset-%1").arg(qHash(bytes)), bytes);
        return wait(writer.assetStore().put(written.filePath)).value();
    };
    const CloudAsset shared = put(QByteArray(3000, 's'));
    std::vector<CloudRecord> records;
    std::map<QString, QByteArray> originals;
    for (int i = 0; i < 6; ++i) {
        CloudRecord record = screenshot(QStringLiteral("R%1").arg(i));
        // Several chunks for one of them.
        const QByteArray bytes = i == 0 ? QByteArray(2 * 1024 * 1024 + 5, 'b') : QByteArray(100 + i, char('a' + i));
        originals[record.recordID().recordName] = bytes;
        record.setValue(QStringLiteral("original"), put(bytes));
        record.setValue(QStringLiteral("thumbnail"), shared);
        record.setValue(QStringLiteral("createdAt"), CloudDate { 1'700'000'000'000 + i });
        records.push_back(record);
    }
    ASSERT_TRUE(wait(writer.privateDatabase().modifyRecords(saving(records))).ok());

    expectANewMachineGetsEveryFile(settings, backend, files.filePath(QStringLiteral("fresh")), originals,
        QByteArray(3000, 's'));

    CloudQuery query;
    query.recordType = QStringLiteral("Screenshot");
    query.zoneID = kZone;
    query.sortKey = QStringLiteral("createdAt");
    query.ascending = false;
    query.limit = 2;
    query.desiredKeys = { QStringLiteral("original") };
    PostgresCloudService another(settings, backend.clock(), files.filePath(QStringLiteral("another")));
    auto newest = wait(another.privateDatabase().performQuery(query));
    ASSERT_TRUE(newest.ok());
    ASSERT_EQ(newest->size(), 2u);
    EXPECT_EQ(newest->at(0).recordID().recordName, QStringLiteral("R5"));
    EXPECT_EQ(readBack(newest->at(0).valueAs<CloudAsset>(QStringLiteral("original"))), originals["R5"]);
    EXPECT_EQ(readBack(newest->at(1).valueAs<CloudAsset>(QStringLiteral("original"))), originals["R4"]);
    EXPECT_FALSE(newest->at(1).value(QStringLiteral("thumbnail")));
}

// The files a modify carries go up with it, each distinct bytes once however many records name
// them (a file named twice, another file with the same bytes), one of several chunks among them;
// a new machine then gets every one as a copy of the right bytes.
TEST_F(PostgresBackendFiles, TheFilesOfAModifyGoUpOncePerDigestAndComeBackWhole)
{
    const QByteArray big(2 * 1024 * 1024 + 7, 'g');
    const CloudAsset sharedThumb = file(QStringLiteral("thumb"), QByteArray(500, 't'));
    const CloudAsset sameBytes = file(QStringLiteral("thumb-again"), QByteArray(500, 't'));
    std::map<QString, QByteArray> originals;
    std::vector<CloudRecord> records;
    for (int i = 0; i < 5; ++i) {
        CloudRecord record = screenshot(QStringLiteral("F%1").arg(i));
        const QByteArray bytes = i == 2 ? big : QByteArray(1000 + i, char('a' + i));
        originals[record.recordID().recordName] = bytes;
        record.setValue(QStringLiteral("original"), file(QStringLiteral("original-%1").arg(i), bytes));
        record.setValue(QStringLiteral("thumbnail"), i == 4 ? sameBytes : sharedThumb);
        records.push_back(record);
    }
    // One record naming one file twice counts it twice.
    CloudRecord twice = screenshot(QStringLiteral("F5"));
    const CloudAsset both = file(QStringLiteral("twice"), QByteArray(700, 'w'));
    twice.setValue(QStringLiteral("original"), both);
    twice.setValue(QStringLiteral("thumbnail"), both);
    records.push_back(twice);
    auto saved = wait(writer.privateDatabase().modifyRecords(saving(records)));
    ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    for (const auto &[id, result] : saved->saveResults)
        ASSERT_TRUE(result.ok()) << qPrintable(result.error().description());
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.assets"), 7);
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.asset_chunks"), 9);
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT min(refs) FROM tessaly.assets"), 1);
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT refs FROM tessaly.assets WHERE size = 500"), 5);
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT refs FROM tessaly.assets WHERE size = 700"), 2);
    CloudModifyRequest dropping;
    dropping.recordIDsToDelete = { twice.recordID() };
    ASSERT_TRUE(wait(writer.privateDatabase().modifyRecords(dropping)).ok());
    EXPECT_EQ(scalar(backend.admin().connection(),
                  "SELECT refs FROM tessaly.assets WHERE size = 700 AND unreferenced_ms IS NOT NULL"),
        0);

    expectANewMachineGetsEveryFile(settings, backend, files.filePath(QStringLiteral("fresh")), originals,
        QByteArray(500, 't'));
}

// The chunks of many files of one modify go up in several statements; a file of no bytes, one
// of exactly one chunk and one of exactly two still have every chunk they need, and a new
// machine gets every file whole.
TEST_F(PostgresBackendFiles, ChunksOfManyFilesAnEmptyOneAndExactChunkSizesComeBackWhole)
{
    constexpr int kChunk = 1024 * 1024;
    struct Case {
        int size;
        int chunks;
    };
    // Far more bytes together than one statement carries.
    const std::vector<Case> cases { { 0, 1 }, { kChunk, 1 }, { 2 * kChunk, 2 }, { kChunk + 1, 2 },
        { 3 * kChunk / 2, 2 }, { 3 * kChunk / 2 + 3, 2 }, { 5 * kChunk / 2, 3 }, { 17, 1 } };
    const CloudAsset thumb = file(QStringLiteral("thumb"), QByteArray(300, 't'));
    std::map<QString, QByteArray> originals;
    std::vector<CloudRecord> records;
    int chunks = 1; // the thumbnail's
    for (size_t i = 0; i < cases.size(); ++i) {
        CloudRecord record = screenshot(QStringLiteral("C%1").arg(i));
        QByteArray bytes(cases[i].size, Qt::Uninitialized);
        for (int b = 0; b < bytes.size(); ++b)
            bytes[b] = char((b * 7 + int(i) * 13) & 0xff);
        originals[record.recordID().recordName] = bytes;
        record.setValue(QStringLiteral("original"), file(QStringLiteral("original-%1").arg(i), bytes));
        record.setValue(QStringLiteral("thumbnail"), thumb);
        records.push_back(record);
        chunks += cases[i].chunks;
    }
    auto saved = wait(writer.privateDatabase().modifyRecords(saving(records)));
    ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    for (const auto &[id, result] : saved->saveResults)
        ASSERT_TRUE(result.ok()) << qPrintable(result.error().description());
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.assets"), int64_t(cases.size() + 1));
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.asset_chunks"), chunks);
    EXPECT_EQ(scalar(backend.admin().connection(),
                  "SELECT count(*) FROM tessaly.asset_chunks c JOIN tessaly.assets a USING (owner, sha256)"
                  " WHERE a.size = 0 AND c.idx = 0 AND length(c.bytes) = 0"),
        1);
    EXPECT_EQ(scalar(backend.admin().connection(),
                  "SELECT count(*) FROM tessaly.assets a WHERE a.size <> (SELECT COALESCE(sum(length(c.bytes)), -1)"
                  " FROM tessaly.asset_chunks c WHERE c.owner = a.owner AND c.sha256 = a.sha256)"),
        0);

    expectANewMachineGetsEveryFile(settings, backend, files.filePath(QStringLiteral("fresh")), originals,
        QByteArray(300, 't'));
}

// A new machine's page of hundreds of files fetches their copies a group at a time, in several
// statements. Every file comes whole, in whichever group it fell; one whose stored bytes no
// longer match their digest (in the first group, a middle one and the last) comes without a
// copy, and no copy of it, nor any half-written file, is left behind.
TEST_F(PostgresBackendFiles, APageOfHundredsOfFilesBringsEachGoodOneWholeAndNoneOfADamagedOne)
{
    constexpr int kRecords = 450; // more than two statements' worth of files
    const std::set<int> damaged { 0, 230, kRecords - 1 };
    std::map<QString, QByteArray> originals;
    std::vector<CloudRecord> records;
    for (int i = 0; i < kRecords; ++i) {
        CloudRecord record = screenshot(QStringLiteral("H%1").arg(i, 3, 10, QLatin1Char('0')));
        QByteArray bytes(200 + i, Qt::Uninitialized);
        for (int b = 0; b < bytes.size(); ++b)
            bytes[b] = char((b * 5 + i * 31) & 0xff);
        originals[record.recordID().recordName] = bytes;
        record.setValue(QStringLiteral("original"), file(QStringLiteral("many-%1").arg(i), bytes));
        records.push_back(record);
    }
    for (size_t from = 0; from < records.size(); from += 150) {
        const std::vector<CloudRecord> part(
            records.begin() + qsizetype(from), records.begin() + qsizetype(std::min(records.size(), from + 150)));
        auto saved = wait(writer.privateDatabase().modifyRecords(saving(part)));
        ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    }
    for (const int i : damaged) {
        const QByteArray digest = Sha256::hash(originals[records[size_t(i)].recordID().recordName]);
        backend.admin().exec("UPDATE tessaly.asset_chunks SET bytes = bytes || '\\x00'::bytea WHERE sha256 = '\\x"
            + digest.toHex() + "'::bytea");
    }

    const QString cache = files.filePath(QStringLiteral("fresh"));
    PostgresCloudService fresh(settings, backend.clock(), cache);
    auto page = wait(fresh.privateDatabase().fetchZoneChanges(kZone, std::nullopt, kRecords));
    ASSERT_TRUE(page.ok()) << qPrintable(page.error().description());
    ASSERT_EQ(page->changedRecords.size(), size_t(kRecords));
    for (int i = 0; i < kRecords; ++i) {
        const CloudRecord &record = page->changedRecords[size_t(i)];
        SCOPED_TRACE(record.recordID().recordName.toStdString());
        const auto original = record.valueAs<CloudAsset>(QStringLiteral("original"));
        ASSERT_TRUE(original);
        if (damaged.contains(i)) {
            EXPECT_TRUE(original->filePath.isEmpty());
            EXPECT_FALSE(QFile::exists(cache + QLatin1Char('/') + QString::fromLatin1(original->sha256.toHex())));
        } else {
            EXPECT_EQ(readBack(original), originals[record.recordID().recordName]);
        }
    }
    // One file per good copy, and nothing else.
    EXPECT_EQ(QDir(cache).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(kRecords - damaged.size()));
}

// The chunks of a group of files are read with one probe of the key per digest, whatever the
// server knows of the table (or of its partitions): never analysed, empty or holding many chunks of the owner, and in
// the plan a prepared statement keeps for every later call as in one made for its values, the
// index condition names the owner and the digest. (A plan that walked all of the owner's chunks
// and compared each with the whole list of digests grew slower with every file stored.)
TEST(PostgresBackend, TheChunksOfAGroupOfFilesAreReadByAProbeOfTheKeyPerDigest)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    const std::unique_ptr<PostgresConnection> opened = backend.login(kAlice);
    PostgresConnection &alice = *opened;
    ASSERT_TRUE(alice.exec((QByteArray("PREPARE chunks(text, bytea[]) AS ")
                               + PostgresRecordStore::chunksOfDigestsSql())
                               .constData())
                    .ok());
    struct Case {
        const char *planCache;
        int storedFiles;
    };
    const std::vector<Case> cases { { "force_generic_plan", 0 }, { "force_custom_plan", 0 },
        { "force_generic_plan", 3000 }, { "force_custom_plan", 3000 } };
    // A group as large as one statement takes, of digests the owner holds once filled.
    QByteArray explain = "EXPLAIN (COSTS OFF) EXECUTE chunks('alice', ARRAY[";
    for (int i = 1000; i < 1200; ++i) {
        QByteArray number(4, Qt::Uninitialized);
        qToBigEndian<qint32>(i, number.data());
        explain += (i > 1000 ? ",'\\x" : "'\\x") + Sha256::hash(number).toHex() + "'::bytea";
    }
    explain += "])";
    int stored = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.planCache);
        SCOPED_TRACE(c.storedFiles);
        if (stored < c.storedFiles) {
            backend.admin().exec("INSERT INTO tessaly.assets(owner, sha256, size, refs)"
                                 " SELECT 'alice', sha256(int4send(g)), 3000, 1 FROM generate_series(1, 3000) g;"
                                 "INSERT INTO tessaly.asset_chunks(owner, sha256, idx, bytes)"
                                 " SELECT 'alice', sha256(int4send(g)), 0, decode(repeat(md5(g::text), 94), 'hex')"
                                 " FROM generate_series(1, 3000) g");
            stored = c.storedFiles;
        }
        ASSERT_TRUE(alice.exec((QByteArray("SET plan_cache_mode = ") + c.planCache).constData()).ok());
        PostgresStatement plan(alice, explain.constData());
        QStringList lines;
        ASSERT_TRUE(plan.run()) << plan.error().description().toStdString();
        while (plan.step())
            lines.append(plan.text(0).trimmed());
        SCOPED_TRACE(lines.join(QLatin1Char('\n')).toStdString());
        // The chunks' table or, in a database made with it partitioned, each of its partitions
        // (the probe of a digest meets only the one that holds it).
        const auto scans = std::count_if(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QStringLiteral(" on asset_chunks"));
        });
        const auto probes = std::count_if(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("Index Cond:")) && line.contains(QStringLiteral("owner ="))
                && line.contains(QStringLiteral("sha256 = w.sha256"));
        });
        EXPECT_GE(probes, 1);
        EXPECT_EQ(probes, scans);
        const QString shown = lines.join(QLatin1Char(' '));
        EXPECT_FALSE(shown.contains(QStringLiteral("ANY")));
        EXPECT_FALSE(shown.contains(QStringLiteral("Seq Scan")));
    }
}

// Large arrays are built in a buffer the connection keeps: several of them bound in one
// statement, one bound while another statement still holds its own, and one too large to be
// kept, each reach the server with exactly its own bytes, on the connection's later statements
// too.
TEST(PostgresBackend, LargeArraysBoundOnOneConnectionEachReachTheServerWhole)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    const std::unique_ptr<PostgresConnection> opened = backend.login(kAlice);
    PostgresConnection &alice = *opened;
    const auto filled = [](qsizetype size, char seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(seed + i * 7 + i / 4099);
        return bytes;
    };
    // The digest of every element, in order, as the server reads the array.
    static const char *const digests
        = "SELECT string_agg(encode(sha256(e), 'hex'), ',' ORDER BY n) FROM unnest($1::bytea[]) WITH ORDINALITY AS u(e, n)";
    const auto expected = [](const std::vector<QByteArray> &elements) {
        QByteArrayList hex;
        for (const QByteArray &element : elements)
            hex.append(Sha256::hash(element).toHex());
        return QString::fromLatin1(hex.join(','));
    };
    const std::vector<QByteArray> first { filled(300 * 1024, 1), filled(5, 2), filled(1024 * 1024, 3) };
    const std::vector<QByteArray> second { filled(700 * 1024, 4) };
    const std::vector<QByteArray> mixed { first[2], second[0] };
    const std::vector<QByteArray> small { filled(100, 5) };
    const std::vector<QByteArray> huge { filled(17 * 1024 * 1024, 6) };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PostgresStatement both(alice,
            "SELECT (SELECT string_agg(encode(sha256(e), 'hex'), ',' ORDER BY n) FROM unnest($1::bytea[]) WITH ORDINALITY AS u(e, n)),"
            " (SELECT string_agg(encode(sha256(e), 'hex'), ',' ORDER BY n) FROM unnest($2::bytea[]) WITH ORDINALITY AS u(e, n))");
        both.bindByteArrays(1, first);
        both.bindByteArrays(2, second);
        // Bound while the statement above still holds the arrays it was given.
        PostgresStatement later(alice, digests);
        later.bindByteArrays(1, mixed);
        ASSERT_TRUE(both.step()) << both.error().description().toStdString();
        EXPECT_EQ(both.text(0), expected(first));
        EXPECT_EQ(both.text(1), expected(second));
        ASSERT_TRUE(later.step()) << later.error().description().toStdString();
        EXPECT_EQ(later.text(0), expected(mixed));
        for (const std::vector<QByteArray> *elements : { &small, &huge, &first }) {
            PostgresStatement one(alice, digests);
            one.bindByteArrays(1, *elements);
            ASSERT_TRUE(one.step()) << one.error().description().toStdString();
            EXPECT_EQ(one.text(0), expected(*elements));
        }
    }
}

// The chunks of a modify go up in several statements sent without waiting for each answer. One
// the server refuses, the first or a later one, fails the modify with nothing of it stored (no
// asset, no chunk, no record), and leaves the connection fit for the next call: the same request
// sent again once the refusal is lifted stores every file whole.
TEST_F(PostgresBackendFiles, AChunkStatementRefusedAmongSeveralStoresNothingAndTheNextCallStoresAll)
{
    constexpr int kChunk = 1024 * 1024;
    struct Case {
        const char *name;
        QByteArray refuse;
        QByteArray allow;
        std::optional<CloudErrorCode> code;
    };
    // Five one-chunk files fill the first statement and start the second; the last file's third
    // chunk (idx 2) goes in the second one.
    const std::vector<Case> cases {
        { "the first statement", "REVOKE INSERT ON tessaly.asset_chunks FROM tessaly_client",
            "GRANT INSERT ON tessaly.asset_chunks TO tessaly_client", CloudErrorCode::permissionFailure },
        { "a later statement",
            "ALTER TABLE tessaly.asset_chunks ADD CONSTRAINT first_two CHECK (idx < 2) NOT VALID",
            "ALTER TABLE tessaly.asset_chunks DROP CONSTRAINT first_two", std::nullopt },
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].name);
        std::vector<CloudRecord> records;
        std::map<QString, QByteArray> originals;
        for (int i = 0; i < 6; ++i) {
            CloudRecord record = screenshot(QStringLiteral("P%1-%2").arg(c).arg(i));
            QByteArray bytes(i == 5 ? 5 * kChunk / 2 : kChunk, Qt::Uninitialized);
            for (int b = 0; b < bytes.size(); ++b)
                bytes[b] = char((b * 11 + i * 17 + int(c) * 29) & 0xff);
            originals[record.recordID().recordName] = bytes;
            record.setValue(
                QStringLiteral("original"), file(QStringLiteral("pipelined-%1-%2").arg(c).arg(i), bytes));
            records.push_back(record);
        }
        backend.admin().exec(cases[c].refuse);
        auto refused = wait(writer.privateDatabase().modifyRecords(saving(records)));
        backend.admin().exec(cases[c].allow);
        ASSERT_FALSE(refused.ok());
        if (cases[c].code) {
            EXPECT_TRUE(refused.error().is(*cases[c].code)) << qPrintable(refused.error().description());
        }
        EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.assets"), 0);
        EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.asset_chunks"), 0);
        EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.records"), 0);
        // Nor a local copy of bytes that did not go up (they are written while the bytes travel).
        const QString cache = files.filePath(QStringLiteral("writer"));
        for (const auto &[name, bytes] : originals) {
            const QString copy = cache + QLatin1Char('/') + QString::fromLatin1(Sha256::hash(bytes).toHex());
            EXPECT_FALSE(QFile::exists(copy)) << qPrintable(name);
        }

        ASSERT_NO_FATAL_FAILURE(saveAndExpectEveryOriginalWhole(writer, records, originals));
        EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.asset_chunks"), 5 + 3);
        expectANewMachineGetsEveryFile(
            settings, backend, files.filePath(QStringLiteral("fresh-%1").arg(c)), originals, QByteArray());
        // The next case starts from an empty store again.
        backend.admin().exec("DELETE FROM tessaly.records");
        backend.admin().exec("DELETE FROM tessaly.assets");
    }
}

// The files of a modify are read a window at a time, the next window while the one before is
// taken in. A file missing in the first window, in a later one or at the very end fails the
// modify with that file's error and stores nothing of it; once the file is back, the same request
// stores every file whole.
TEST_F(PostgresBackendFiles, AFileMissingInAnyReadWindowFailsTheModifyAndStoresNothing)
{
    constexpr int kRecords = 150; // more than two windows of files
    for (const int missing : { 0, 70, kRecords - 1 }) {
        SCOPED_TRACE(missing);
        std::vector<CloudRecord> records;
        std::map<QString, QByteArray> originals;
        QString missingPath;
        QByteArray missingBytes;
        for (int i = 0; i < kRecords; ++i) {
            CloudRecord record = screenshot(QStringLiteral("W%1-%2").arg(missing).arg(i));
            QByteArray bytes(300 + i, Qt::Uninitialized);
            for (int b = 0; b < bytes.size(); ++b)
                bytes[b] = char((b * 3 + i * 7 + missing * 11) & 0xff);
            originals[record.recordID().recordName] = bytes;
            const CloudAsset asset = file(QStringLiteral("window-%1-%2").arg(missing).arg(i), bytes);
            if (i == missing) {
                missingPath = asset.filePath;
                missingBytes = bytes;
            }
            record.setValue(QStringLiteral("original"), asset);
            records.push_back(record);
        }
        ASSERT_TRUE(QFile::remove(missingPath));
        auto refused = wait(writer.privateDatabase().modifyRecords(saving(records)));
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().is(CloudErrorCode::assetFileNotFound))
            << qPrintable(refused.error().description());
        EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.assets"), 0);
        EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.records"), 0);

        file(QFileInfo(missingPath).fileName(), missingBytes);
        ASSERT_NO_FATAL_FAILURE(saveAndExpectEveryOriginalWhole(writer, records, originals));
        EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.assets"), kRecords);
        // The next case starts from an empty store again.
        backend.admin().exec("DELETE FROM tessaly.records");
        backend.admin().exec("DELETE FROM tessaly.assets");
    }
}

// The copy a modify hands back of a file private to its owner (as the library's are) is that
// file under a second name, its bytes not written again; a file others may read gets a private
// copy of its own. A file the library later replaces under its name leaves the copy holding the
// bytes that went up.
TEST_F(PostgresBackendFiles, AnUploadsCopyOfAPrivateFileIsThatFileUnderASecondName)
{
    const QByteArray privateBytes(5000, 'p');
    const QByteArray readableBytes(6000, 'r');
    const CloudAsset privateFile = file(QStringLiteral("private.png"), privateBytes);
    ASSERT_TRUE(QFile::setPermissions(privateFile.filePath, QFile::ReadOwner | QFile::WriteOwner));
    const CloudAsset readableFile = file(QStringLiteral("readable.png"), readableBytes);
    ASSERT_TRUE(QFile::setPermissions(
        readableFile.filePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    CloudRecord privateRecord = screenshot(QStringLiteral("P"));
    privateRecord.setValue(QStringLiteral("original"), privateFile);
    CloudRecord readableRecord = screenshot(QStringLiteral("R"));
    readableRecord.setValue(QStringLiteral("original"), readableFile);
    auto saved = wait(writer.privateDatabase().modifyRecords(saving({ privateRecord, readableRecord })));
    ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    std::map<QString, CloudAsset> copies;
    for (const auto &[id, result] : saved->saveResults) {
        ASSERT_TRUE(result.ok());
        copies[id.recordName] = *result.value().valueAs<CloudAsset>(QStringLiteral("original"));
    }
    const auto inodeOf = [](const QString &path) {
        struct stat info { };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const CloudAsset &privateCopy = copies.at(QStringLiteral("P"));
    const CloudAsset &readableCopy = copies.at(QStringLiteral("R"));
    EXPECT_NE(privateCopy.filePath, privateFile.filePath);
    EXPECT_EQ(inodeOf(privateCopy.filePath), inodeOf(privateFile.filePath));
    EXPECT_NE(inodeOf(readableCopy.filePath), inodeOf(readableFile.filePath));
    EXPECT_EQ(readBack(readableCopy), readableBytes);
    for (const CloudAsset *copy : { &privateCopy, &readableCopy })
        EXPECT_EQ(QFileInfo(copy->filePath).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());

    // Replaced as the library writes its files: a new file renamed over the name.
    const CloudAsset replacement = file(QStringLiteral("private.png.new"), QByteArray(5000, 'n'));
    ASSERT_EQ(::rename(QFile::encodeName(replacement.filePath).constData(),
                  QFile::encodeName(privateFile.filePath).constData()),
        0);
    auto fetched = wait(writer.privateDatabase().fetchRecord(privateRecord.recordID()));
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched->valueAs<CloudAsset>(QStringLiteral("original"))->filePath, privateCopy.filePath);
    EXPECT_EQ(readBack(fetched->valueAs<CloudAsset>(QStringLiteral("original"))), privateBytes);
}

// A modify whose new files come to more than one transaction's worth puts them in groups side by
// side, each on a connection of its own. Bytes two groups both carry are stored once. A group the
// owner's quota refuses fails the modify with quotaExceeded and no record, whatever the groups
// beside it stored; once the quota is lifted the same request stores every file whole, each
// digest once.
TEST_F(PostgresBackendFiles, AnUploadOfSeveralGroupsGoesUpSideBySideAndTheQuotaRefusesItWhole)
{
    constexpr int kMiB = 1024 * 1024;
    constexpr int kFiles = 30; // about four groups
    std::vector<CloudRecord> records;
    std::map<QString, QByteArray> originals;
    QByteArray first;
    for (int i = 0; i < kFiles; ++i) {
        CloudRecord record = screenshot(QStringLiteral("G%1").arg(i));
        QByteArray bytes(kMiB - 100 + i, Qt::Uninitialized);
        for (int b = 0; b < bytes.size(); ++b)
            bytes[b] = char((b * 13 + i * 31) & 0xff);
        if (i == 0)
            first = bytes;
        originals[record.recordID().recordName] = bytes;
        record.setValue(QStringLiteral("original"), file(QStringLiteral("group-%1").arg(i), bytes));
        records.push_back(record);
    }
    // The first file's bytes again, in the last group.
    CloudRecord again = screenshot(QStringLiteral("G-again"));
    again.setValue(QStringLiteral("original"), file(QStringLiteral("group-again"), first));
    originals[again.recordID().recordName] = first;
    records.push_back(again);

    backend.admin().exec("INSERT INTO tessaly.quotas(owner, limit_bytes) VALUES ('alice', 20 * 1024 * 1024)");
    auto refused = wait(writer.privateDatabase().modifyRecords(saving(records)));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(CloudErrorCode::quotaExceeded)) << qPrintable(refused.error().description());
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.records"), 0);
    // The groups the quota let in stay, unreferenced, within it.
    EXPECT_LE(scalar(backend.admin().connection(), "SELECT COALESCE(sum(size), 0) FROM tessaly.assets"),
        20 * kMiB);
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT max(refs) FROM tessaly.assets"), 0);

    backend.admin().exec("DELETE FROM tessaly.quotas");
    ASSERT_NO_FATAL_FAILURE(saveAndExpectEveryOriginalWhole(writer, records, originals));
    // A page of that many bytes comes down in groups side by side too, each file whole.
    ASSERT_NO_FATAL_FAILURE(
        expectANewMachineGetsEveryOriginal(settings, backend, files.filePath(QStringLiteral("fresh")), originals));
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.assets"), kFiles);
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.asset_chunks"), kFiles);
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT max(refs) FROM tessaly.assets"), 2);
    // What the server holds of each is its bytes whole.
    EXPECT_EQ(scalar(backend.admin().connection(),
                  "SELECT count(*) FROM tessaly.assets a WHERE a.sha256 = (SELECT"
                  " sha256(string_agg(c.bytes, ''::bytea ORDER BY c.idx)) FROM tessaly.asset_chunks c"
                  " WHERE c.owner = a.owner AND c.sha256 = a.sha256)"),
        kFiles);
}

// A server that lets the user no more connections than the program's own two still takes a
// large upload whole: the groups the pool cannot open a connection for go through the program's
// own one after another, and the log says so once. (A role of its own: a role's limit holds on
// the whole server, where other tests run beside this one.)
TEST(PostgresBackend, AnUploadAtTheServersConnectionLimitGoesThroughTheProgramsOwnConnection)
{
    constexpr int kMiB = 1024 * 1024;
    constexpr int kFiles = 30; // about four groups
    PostgresCloudBackend backend;
    const QString user = QStringLiteral("connection_limited");
    backend.provisionUser(user);
    backend.admin().exec("ALTER ROLE connection_limited CONNECTION LIMIT 2");
    QTemporaryDir files;
    const PostgresSettings settings = backend.server().as(user, backend.database());
    std::optional<PostgresCloudService> writer(
        std::in_place, settings, backend.clock(), files.filePath(QStringLiteral("writer")));
    ASSERT_TRUE(wait(writer->privateDatabase().saveZone(kZone)).ok());
    std::vector<CloudRecord> records;
    std::map<QString, QByteArray> originals;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("L%1").arg(i);
        QByteArray bytes(kMiB - 50 + i, Qt::Uninitialized);
        for (int b = 0; b < bytes.size(); ++b)
            bytes[b] = char((b * 7 + i * 23) & 0xff);
        originals[name] = bytes;
        records.push_back(screenshotWithOriginal(name, files.filePath(QStringLiteral("limit-%1").arg(i)), bytes));
    }
    RecordedLogLines log;
    ASSERT_NO_FATAL_FAILURE(saveAndExpectEveryOriginalWhole(*writer, records, originals));
    EXPECT_EQ(
        log.linesStartingWith(QStringLiteral("modify: no more connections to the server for the upload")).size(),
        1);
    EXPECT_EQ(scalar(backend.admin().connection(), "SELECT count(*) FROM tessaly.asset_chunks"), kFiles);
    // Likewise a new machine's download: the groups it has no connection of the pool for come
    // through its own one.
    writer.reset();
    ASSERT_NO_FATAL_FAILURE(
        expectANewMachineGetsEveryOriginal(settings, backend, files.filePath(QStringLiteral("fresh")), originals));
}

// The pool of the side-by-side puts hands a connection back out only when it is fit for the
// next taker: not one left inside a transaction, and no more than its size.
// A modify's files go up beside the worker while the modify before it writes its records. One
// that carries no files, handed over while the first's files are on their way, is still written
// after the first, whose records come back with their files whole and with the change tags a
// save after them finds.
TEST(PostgresBackend, ModifiesHandedOverTogetherAreWrittenInTheOrderTheyCame)
{
    constexpr int kMiB = 1024 * 1024;
    constexpr int kFiles = 20; // a few groups
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    QTemporaryDir files;
    PostgresCloudService writer(
        backend.server().as(kAlice, backend.database()), backend.clock(), files.filePath(QStringLiteral("cache")));
    CloudDatabase &alice = writer.privateDatabase();
    ASSERT_TRUE(wait(alice.saveZone(kZone)).ok());
    std::vector<CloudRecord> withFiles;
    std::map<QString, QByteArray> originals;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("F%1").arg(i);
        originals[name] = QByteArray(kMiB + i, char('a' + i));
        withFiles.push_back(
            screenshotWithOriginal(name, files.filePath(QStringLiteral("order-%1").arg(i)), originals[name]));
    }
    auto first = alice.modifyRecords(saving(withFiles));
    auto second = alice.modifyRecords(saving({ screenshot(QStringLiteral("plain")) }));
    auto firstSaved = wait(std::move(first));
    auto secondSaved = wait(std::move(second));
    ASSERT_TRUE(firstSaved.ok()) << qPrintable(firstSaved.error().description());
    ASSERT_TRUE(secondSaved.ok()) << qPrintable(secondSaved.error().description());
    const auto seqOf = [&](const char *sql) { return scalar(backend.admin().connection(), sql); };
    EXPECT_GT(seqOf("SELECT max(seq) FROM tessaly.changes WHERE record = 'plain'"),
        seqOf("SELECT max(seq) FROM tessaly.changes WHERE record LIKE 'F%'"));
    std::vector<CloudRecord> again;
    for (const auto &[id, result] : firstSaved->saveResults) {
        ASSERT_TRUE(result.ok()) << qPrintable(result.error().description());
        EXPECT_EQ(readBack(result.value().valueAs<CloudAsset>(QStringLiteral("original"))),
            originals.at(id.recordName));
        CloudRecord record = result.value();
        record.setValue(QStringLiteral("width"), int64_t(200));
        again.push_back(record);
    }
    CloudModifyRequest update = saving(again);
    update.savePolicy = CloudSavePolicy::ifServerRecordUnchanged;
    auto updated = wait(alice.modifyRecords(update));
    ASSERT_TRUE(updated.ok());
    for (const auto &[id, result] : updated->saveResults)
        EXPECT_TRUE(result.ok()) << qPrintable(result.error().description());
}

TEST(PostgresBackend, APooledConnectionIsHandedOutAgainOnlyOutsideATransaction)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    const PostgresSettings settings = backend.server().as(kAlice, backend.database());
    int opened = 0;
    PostgresConnectionPool pool(
        [&]() {
            ++opened;
            return PostgresConnection::open(settings);
        },
        1);
    auto one = pool.take();
    ASSERT_TRUE(one.ok()) << qPrintable(one.error().description());
    pg_conn *const handle = one.value()->handle();
    pool.giveBack(std::move(one).value());
    auto same = pool.take();
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same.value()->handle(), handle);
    EXPECT_EQ(opened, 1);

    // Past its size, a connection given back is closed.
    auto other = pool.take();
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(opened, 2);
    pool.giveBack(std::move(same).value());
    pool.giveBack(std::move(other).value());
    auto kept = pool.take();
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value()->handle(), handle);
    EXPECT_EQ(opened, 2);

    ASSERT_TRUE(kept.value()->exec("BEGIN").ok());
    pool.giveBack(std::move(kept).value());
    auto fresh = pool.take();
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(scalar(*fresh.value(), "SELECT 1"), 1);
}

// A zone's change position is that of its last committed change: after a modify of several
// records, after an atomic one that failed and rolled back (its numbers were drawn, then
// forgotten), and after the next one that commits.
TEST(PostgresBackend, AZonesChangePositionIsItsLastCommittedChange)
{
    PostgresCloudBackend backend;
    CloudDatabase &alice = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(alice.saveZone(kZone)).ok());
    const auto zoneSeq = [&] {
        return scalar(backend.admin().connection(), "SELECT seq FROM tessaly.zones WHERE name = 'Screenshots'");
    };
    const auto lastChange = [&] {
        return scalar(backend.admin().connection(),
            "SELECT max(c.seq) FROM tessaly.changes c JOIN tessaly.zones z ON z.id = c.zone"
            " WHERE z.name = 'Screenshots'");
    };
    auto several = wait(alice.modifyRecords(saving({ screenshot(QStringLiteral("P1")),
        screenshot(QStringLiteral("P2")), screenshot(QStringLiteral("P3")) })));
    ASSERT_TRUE(several.ok());
    EXPECT_EQ(zoneSeq(), lastChange());
    const int64_t before = zoneSeq();

    // A stale tag fails the atomic batch after its first record drew a number.
    CloudRecord stale = several->saveResults.at(0).second.value();
    stale.setRecordChangeTag(QStringLiteral("stale"));
    CloudModifyRequest failing = saving({ screenshot(QStringLiteral("P4")), stale });
    failing.atomic = true;
    auto failed = wait(alice.modifyRecords(failing));
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(failed->saveResults.at(1).second.ok());
    EXPECT_EQ(zoneSeq(), before);
    EXPECT_EQ(lastChange(), before);

    auto next = wait(alice.modifyRecords(saving({ screenshot(QStringLiteral("P5")) })));
    ASSERT_TRUE(next.ok() && next->saveResults.at(0).second.ok());
    EXPECT_GT(zoneSeq(), before);
    EXPECT_EQ(zoneSeq(), lastChange());
}

// The newest-first query reads only the sort key of every record and decodes the answer's
// records in full: one whose date reads but whose record does not is left out, and the next one
// takes its place; one with no date at all comes last; the order is the date's, ties in the
// server's order.
TEST(PostgresBackend, AQueryOrdersByTheSortKeyAloneAndSkipsRecordsThatDoNotDecode)
{
    PostgresCloudBackend backend;
    CloudDatabase &alice = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(alice.saveZone(kZone)).ok());
    std::vector<CloudRecord> records;
    for (int i = 0; i < 6; ++i) {
        CloudRecord record = screenshot(QStringLiteral("Q%1").arg(i));
        record.setValue(QStringLiteral("createdAt"), CloudDate { 1000 + i });
        record.setValue(QStringLiteral("height"), int64_t(5));
        records.push_back(record);
    }
    CloudRecord undated = screenshot(QStringLiteral("U"));
    undated.setValue(QStringLiteral("height"), int64_t(5));
    records.push_back(undated);
    for (const CloudRecord &record : records) {
        auto saved = wait(alice.modifyRecords(saving({ record })));
        ASSERT_TRUE(saved.ok()) << saved.error().description().toStdString();
    }
    // Q4's date is still readable; the trailing byte makes the whole record unreadable.
    backend.admin().exec("UPDATE tessaly.records SET fields = fields || '\\x00'::bytea WHERE name = 'Q4'");

    struct Case {
        bool ascending;
        int limit;
        QStringList names;
    };
    const std::vector<Case> cases {
        { false, 2, { QStringLiteral("Q5"), QStringLiteral("Q3") } },
        { false, 3, { QStringLiteral("Q5"), QStringLiteral("Q3"), QStringLiteral("Q2") } },
        { true, 2, { QStringLiteral("Q0"), QStringLiteral("Q1") } },
        { false, 10,
            { QStringLiteral("Q5"), QStringLiteral("Q3"), QStringLiteral("Q2"), QStringLiteral("Q1"),
                QStringLiteral("Q0"), QStringLiteral("U") } },
        { true, 10,
            { QStringLiteral("Q0"), QStringLiteral("Q1"), QStringLiteral("Q2"), QStringLiteral("Q3"),
                QStringLiteral("Q5"), QStringLiteral("U") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        SCOPED_TRACE(c.ascending);
        CloudQuery query { QStringLiteral("Screenshot"), kZone, QStringLiteral("createdAt"), c.ascending, c.limit,
            { QStringLiteral("createdAt"), QStringLiteral("width") } };
        auto found = wait(alice.performQuery(query));
        ASSERT_TRUE(found.ok());
        QStringList names;
        for (const CloudRecord &record : found.value()) {
            names.append(record.recordID().recordName);
            EXPECT_TRUE(record.hasValue(QStringLiteral("width")));
            EXPECT_FALSE(record.hasValue(QStringLiteral("height")));
        }
        EXPECT_EQ(names, c.names);
    }
}

// A writer that drew its change number first commits first: a second writer waits for the
// first one's commit before it draws, so a reader that saw the second number never meets the
// first one later.
TEST(PostgresBackend, AChangeNumberDrawnLaterNeverCommitsBeforeAnEarlierOne)
{
    PostgresCloudBackend backend;
    CloudDatabase &reader = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(reader.saveZone(kZone)).ok());
    auto start = wait(reader.fetchZoneChanges(kZone, std::nullopt));
    ASSERT_TRUE(start.ok());

    // The first writer, by hand on alice's own connection: has the server draw its number and
    // write its log row, writes its record, and stays open.
    const std::unique_ptr<PostgresConnection> first = backend.login(kAlice);
    PostgresConnection &raw = *first;
    ASSERT_TRUE(raw.exec("BEGIN").ok());
    const int64_t zone = scalar(raw, "SELECT id FROM zones WHERE name = 'Screenshots'");
    int64_t drawn = -1;
    {
        PostgresStatement change(
            raw, "SELECT seq FROM append_changes(ARRAY[$1::bigint], ARRAY['first'], 'raw')");
        change.bind(1, zone);
        ASSERT_TRUE(change.step()) << qPrintable(change.error().description());
        drawn = change.int64(0);
    }
    ASSERT_GT(drawn, 0);
    {
        CloudFieldMap fields { { QStringLiteral("width"), CloudFieldValue(int64_t(1)) } };
        PostgresStatement record(raw,
            "INSERT INTO records(zone, name, type, change_tag, fields, created_ms, modified_ms, modified_by, "
            "seq)"
            " VALUES($1, 'first', 'Screenshot', 'x', $2, 0, 0, 'alice', $3)");
        record.bind(1, zone);
        record.bindBytes(2, ContainerFieldsCodec::encode(fields));
        record.bind(3, drawn);
        ASSERT_TRUE(record.run()) << qPrintable(record.error().description());
    }

    // The second writer, another machine, starts while the first is open.
    auto machine = backend.anotherMachine(kAlice);
    auto second = machine->privateDatabase().modifyRecords(saving({ screenshot(QStringLiteral("second")) }));
    ASSERT_TRUE(eventually([&] {
        return scalar(backend.admin().connection(),
                   "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                   " AND usename = 'alice' AND wait_event_type = 'Lock'")
            == 1;
    }));
    auto meanwhile = wait(reader.fetchZoneChanges(kZone, start->token));
    ASSERT_TRUE(meanwhile.ok());
    EXPECT_TRUE(meanwhile->changedRecords.empty()) << "the second writer committed before the first";

    ASSERT_TRUE(raw.exec("COMMIT").ok());
    auto saved = wait(second);
    ASSERT_TRUE(saved.ok());
    ASSERT_TRUE(saved->saveResults.at(0).second.ok());
    auto after = wait(reader.fetchZoneChanges(kZone, meanwhile->token));
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after->changedRecords.size(), 2u);
    EXPECT_EQ(after->changedRecords[0].recordID().recordName, QStringLiteral("first"));
    EXPECT_EQ(after->changedRecords[1].recordID().recordName, QStringLiteral("second"));
}

// A modify of saves over live records (with their tags), a tombstone and new names writes each
// as it would alone: fresh tags, creation times kept for the live one and new for the others,
// one change number each in the request's order. A save that conflicts still answers for itself
// and leaves the others of a batch that is not atomic, and nothing of one that is.
TEST(PostgresBackend, ABatchOfSavesWritesEachAsItWouldAlone)
{
    PostgresCloudBackend backend;
    CloudDatabase &alice = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(alice.saveZone(kZone)).ok());
    auto first = wait(
        alice.modifyRecords(saving({ screenshot(QStringLiteral("A"), 1), screenshot(QStringLiteral("B"), 2) })));
    ASSERT_TRUE(first.ok());
    const CloudRecord a = first->saveResults.at(0).second.value();
    CloudModifyRequest dropping;
    dropping.recordIDsToDelete = { CloudRecordID { QStringLiteral("B"), kZone } };
    ASSERT_TRUE(wait(alice.modifyRecords(dropping)).ok());
    auto start = wait(alice.fetchZoneChanges(kZone, std::nullopt));
    ASSERT_TRUE(start.ok());

    backend.advance(std::chrono::milliseconds(5000));
    CloudRecord changed = a;
    changed.setValue(QStringLiteral("width"), int64_t(10));
    auto batch = wait(alice.modifyRecords(
        saving({ changed, screenshot(QStringLiteral("B"), 20), screenshot(QStringLiteral("C"), 30) })));
    ASSERT_TRUE(batch.ok()) << qPrintable(batch.error().description());
    ASSERT_EQ(batch->saveResults.size(), 3u);
    QSet<QString> tags { a.recordChangeTag() };
    for (const auto &[id, result] : batch->saveResults) {
        ASSERT_TRUE(result.ok()) << qPrintable(result.error().description());
        tags.insert(result.value().recordChangeTag());
    }
    EXPECT_EQ(tags.size(), 4);
    const auto created
        = [](const CloudRecord &record) { return record.creationDate().value_or(CloudDate {}).msSinceEpoch; };
    EXPECT_EQ(created(batch->saveResults[0].second.value()), created(a));
    EXPECT_EQ(created(batch->saveResults[1].second.value()), created(a) + 5000);
    EXPECT_EQ(created(batch->saveResults[2].second.value()), created(a) + 5000);
    auto after = wait(alice.fetchZoneChanges(kZone, start->token));
    ASSERT_TRUE(after.ok());
    QStringList order;
    for (const CloudRecord &record : after->changedRecords)
        order << record.recordID().recordName + QLatin1Char('=')
                + QString::number(record.valueAs<int64_t>(QStringLiteral("width")).value_or(-1));
    EXPECT_EQ(order, (QStringList { QStringLiteral("A=10"), QStringLiteral("B=20"), QStringLiteral("C=30") }));

    // A save under a tag that is no longer the server's, beside a new record.
    for (const bool atomic : { false, true }) {
        SCOPED_TRACE(atomic);
        const QString name = atomic ? QStringLiteral("E") : QStringLiteral("D");
        CloudModifyRequest stale = saving({ changed, screenshot(name, 40) });
        stale.atomic = atomic;
        auto answered = wait(alice.modifyRecords(stale));
        ASSERT_TRUE(answered.ok());
        const auto &conflict = answered->saveResults.at(0).second;
        ASSERT_FALSE(conflict.ok());
        EXPECT_TRUE(conflict.error().is(CloudErrorCode::serverRecordChanged));
        ASSERT_TRUE(conflict.error().serverRecord);
        EXPECT_EQ(conflict.error().serverRecord->valueAs<int64_t>(QStringLiteral("width")), int64_t(10));
        const auto &other = answered->saveResults.at(1).second;
        EXPECT_EQ(other.ok(), !atomic);
        if (atomic) {
            EXPECT_TRUE(other.error().is(CloudErrorCode::batchRequestFailed));
        }
        EXPECT_EQ(wait(alice.fetchRecord(CloudRecordID { name, kZone })).ok(), !atomic);
    }
}

// A right the administrator takes away refuses each record on its own, as a record's failure
// (the sync engine counts its attempts and gives up on it), never as the whole call's: for a
// batch of new and existing records, and for a delete.
TEST(PostgresBackend, ARightTakenAwayRefusesEachRecordNotTheWholeCall)
{
    PostgresCloudBackend backend;
    CloudDatabase &alice = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(alice.saveZone(kZone)).ok());
    auto first = wait(alice.modifyRecords(saving({ screenshot(QStringLiteral("A"), 1) })));
    ASSERT_TRUE(first.ok());
    CloudRecord changed = first->saveResults.at(0).second.value();
    changed.setValue(QStringLiteral("width"), int64_t(10));

    backend.admin().exec("REVOKE INSERT, UPDATE ON tessaly.records FROM tessaly_client");
    auto refused
        = wait(alice.modifyRecords(saving({ changed, screenshot(QStringLiteral("B"), 2), screenshot(QStringLiteral("C"), 3) })));
    ASSERT_TRUE(refused.ok()) << qPrintable(refused.error().description());
    ASSERT_EQ(refused->saveResults.size(), 3u);
    for (const auto &[id, result] : refused->saveResults) {
        ASSERT_FALSE(result.ok()) << qPrintable(id.recordName);
        EXPECT_TRUE(result.error().is(CloudErrorCode::permissionFailure))
            << qPrintable(id.recordName) << ": " << qPrintable(result.error().description());
    }
    CloudModifyRequest dropping;
    dropping.recordIDsToDelete = { changed.recordID() };
    auto notDropped = wait(alice.modifyRecords(dropping));
    ASSERT_TRUE(notDropped.ok()) << qPrintable(notDropped.error().description());
    ASSERT_EQ(notDropped->deleteResults.size(), 1u);
    ASSERT_FALSE(notDropped->deleteResults.at(0).second.ok());
    EXPECT_TRUE(notDropped->deleteResults.at(0).second.error().is(CloudErrorCode::permissionFailure));

    backend.admin().exec("GRANT INSERT, UPDATE ON tessaly.records TO tessaly_client");
    auto kept = wait(alice.fetchRecord(changed.recordID()));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->valueAs<int64_t>(QStringLiteral("width")), int64_t(1));
    EXPECT_FALSE(wait(alice.fetchRecord(CloudRecordID { QStringLiteral("B"), kZone })).ok());
    auto accepted = wait(alice.modifyRecords(saving({ changed, screenshot(QStringLiteral("B"), 2) })));
    ASSERT_TRUE(accepted.ok());
    for (const auto &[id, result] : accepted->saveResults)
        EXPECT_TRUE(result.ok()) << qPrintable(id.recordName) << ": " << qPrintable(result.error().description());
}

// Another machine writes the record between this save's read and its write (its transaction is
// held open by hand until the save waits on it). The save never overwrites what it did not read:
// a new record meets the other one as an existing record, the other policies merge onto it.
TEST(PostgresBackend, ARecordAnotherMachineWritesDuringASaveIsNeitherOverwrittenNorLost)
{
    const auto fieldsOf = [](const CloudRecord &record) {
        return std::pair { record.valueAs<int64_t>(QStringLiteral("height")),
            record.valueAs<int64_t>(QStringLiteral("width")) };
    };
    using Fields = std::pair<std::optional<int64_t>, std::optional<int64_t>>;
    const struct {
        const char *what;
        bool existedBefore;
        CloudSavePolicy policy;
        bool withTag;
        // The save's result: ok, or its error and underlying code (0: none).
        std::optional<CloudErrorCode> failure;
        int underlying;
        // What the server holds afterwards: height (theirs), width (ours).
        Fields stored;
    } cases[] = {
        { "a new record, unchanged-only", false, CloudSavePolicy::ifServerRecordUnchanged, false,
            CloudErrorCode::serverRecordChanged, kCloudInternalRecordAlreadyExists, { 7, std::nullopt } },
        { "a new record, changed keys", false, CloudSavePolicy::changedKeys, false, std::nullopt, 0, { 7, 100 } },
        { "a new record, all keys", false, CloudSavePolicy::allKeys, false, std::nullopt, 0,
            { std::nullopt, 100 } },
        { "an existing record, unchanged-only with the old tag", true, CloudSavePolicy::ifServerRecordUnchanged,
            true, CloudErrorCode::serverRecordChanged, 0, { 7, std::nullopt } },
        { "an existing record, changed keys", true, CloudSavePolicy::changedKeys, true, std::nullopt, 0, { 7, 100 } },
        // All keys replaces their values with the ones this save holds, as it means to.
        { "an existing record, all keys", true, CloudSavePolicy::allKeys, true, std::nullopt, 0, { 5, 100 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PostgresCloudBackend backend;
        CloudDatabase &database = backend.as(kAlice).privateDatabase();
        ASSERT_TRUE(wait(database.saveZone(kZone)).ok());
        CloudRecord mine(QStringLiteral("Screenshot"), CloudRecordID { QStringLiteral("X"), kZone });
        if (c.existedBefore) {
            CloudRecord first = mine;
            first.setValue(QStringLiteral("height"), int64_t(5));
            auto saved = wait(database.modifyRecords(saving({ first })));
            ASSERT_TRUE(saved.ok() && saved->saveResults.at(0).second.ok());
            if (c.withTag)
                mine = saved->saveResults.at(0).second.value();
        }
        mine.setValue(QStringLiteral("width"), int64_t(100));

        // The other machine, by hand on alice's own connection: writes the record and stays open.
        const std::unique_ptr<PostgresConnection> opened = backend.login(kAlice);
        PostgresConnection &other = *opened;
        ASSERT_TRUE(other.exec("BEGIN").ok());
        const int64_t zone = scalar(other, "SELECT id FROM zones WHERE name = 'Screenshots'");
        const CloudFieldMap theirs { { QStringLiteral("height"), CloudFieldValue(int64_t(7)) } };
        PostgresStatement write(other,
            c.existedBefore
                ? "UPDATE records SET fields = $2, change_tag = 'theirs' WHERE zone = $1 AND name = 'X'"
                : "INSERT INTO records(zone, name, type, change_tag, fields, created_ms, modified_ms, modified_by,"
                  " seq) VALUES($1, 'X', 'Screenshot', 'theirs', $2, 0, 0, 'alice', 0)");
        write.bind(1, zone);
        write.bindBytes(2, ContainerFieldsCodec::encode(theirs));
        ASSERT_TRUE(write.run()) << qPrintable(write.error().description());

        CloudModifyRequest request = saving({ mine });
        request.savePolicy = c.policy;
        auto pending = database.modifyRecords(request);
        ASSERT_TRUE(eventually([&] {
            return scalar(backend.admin().connection(),
                       "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                       " AND usename = 'alice' AND wait_event_type = 'Lock'")
                == 1;
        }));
        ASSERT_TRUE(other.exec("COMMIT").ok());
        auto done = wait(pending);
        ASSERT_TRUE(done.ok()) << qPrintable(done.error().description());
        const auto &result = done->saveResults.at(0).second;
        if (c.failure) {
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().is(*c.failure));
            EXPECT_EQ(result.error().underlying ? result.error().underlying->code : 0, c.underlying);
            ASSERT_TRUE(result.error().serverRecord);
            EXPECT_EQ(fieldsOf(*result.error().serverRecord), c.stored);
        } else {
            ASSERT_TRUE(result.ok()) << qPrintable(result.error().description());
            EXPECT_EQ(fieldsOf(result.value()), c.stored);
        }
        auto now = wait(database.fetchRecord(mine.recordID()));
        ASSERT_TRUE(now.ok());
        EXPECT_EQ(fieldsOf(now.value()), c.stored);
    }
}

// Two writers save side by side while a reader follows the zone's changes from token to token:
// the reader ends with every record, none skipped.
TEST(PostgresBackend, AReaderFollowingTwoBusyWritersSkipsNoChange)
{
    PostgresCloudBackend backend;
    CloudDatabase &reader = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(reader.saveZone(kZone)).ok());
    auto one = backend.anotherMachine(kAlice);
    auto two = backend.anotherMachine(kAlice);
    constexpr int kEach = 60;
    std::vector<QCoro::Task<CloudResult<CloudModifyResults>>> writes;
    for (int i = 0; i < kEach; ++i) {
        writes.push_back(
            one->privateDatabase().modifyRecords(saving({ screenshot(QStringLiteral("one-%1").arg(i)) })));
        writes.push_back(
            two->privateDatabase().modifyRecords(saving({ screenshot(QStringLiteral("two-%1").arg(i)) })));
    }
    QSet<QString> seen;
    std::optional<CloudChangeToken> token;
    size_t finished = 0;
    for (;;) {
        auto changes = wait(reader.fetchZoneChanges(kZone, token, 7));
        ASSERT_TRUE(changes.ok());
        for (const CloudRecord &record : changes->changedRecords)
            seen.insert(record.recordID().recordName);
        token = changes->token;
        if (finished == writes.size() && !changes->moreComing)
            break;
        // Await one write between reads, so that reads interleave with commits.
        if (finished < writes.size()) {
            ASSERT_TRUE(wait(writes[finished++]).ok());
        }
    }
    EXPECT_EQ(seen.size(), size_t(2 * kEach));
}

} // namespace
