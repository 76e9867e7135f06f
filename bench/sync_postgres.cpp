// The cloud on a PostgreSQL server (a private one the benchmark starts on loopback, as the tests
// do, with tests/CloudPostgres/postgres-server: fsync=off, synchronous_commit=off and
// full_page_writes=off, so the server's own writes never wait for the disk; `cp`, the floor of
// the sync figures, does not sync either; and WAL settings for large uploads: wal_buffers=128MB,
// max_wal_size=4GB, wal_init_zero=off), each figure beside its floor in the same row:
//
// - BM_AssetPutGetAgainstCopy: asset put and get through the back-end's asset store (chunks of
//   1 MiB, digest, local copy) against COPY of the same bytes into and out of a plain bytea
//   table of the same database, in PostgreSQL's binary COPY format. Counters in MB/s; ratios are
//   our time over the floor's.
// - BM_InitialSyncFromBothStartsAgainstCp: the initial sync of a library to a new machine, the
//   scenario of bench_sync_initial (bench/InitialSyncScenario.h) through this server: node A
//   holds N drawn 1920 x 1080 screenshots, imported before the timing without its engine
//   running, that never went up; node B is empty; both start at once, timed until B lists all N
//   and A has nothing pending, against `cp -r` of A's originals and thumbnails on the same disk.
//   Counters sync_s, cp_s, ratio, rows_per_s, started_s, hi_thumbs_s, peak_a_MiB, peak_b_MiB;
//   goal_ratio 2. Beside them the server's own floor: load_s, a bulk load (COPY over three
//   connections) of the files A sends into a table that keeps them as the chunks are kept, on a
//   fresh private server of its own, before the sync; load_ratio = load_s / cp_s and
//   sync_load_ratio = sync_s / load_s.
//   TESSALY_BENCH_PICTURE_CACHE keeps the drawn pictures between runs.
// - BM_InitialSyncAgainstCp: only the download. Another machine uploads N small pictures
//   (64 x 48) untimed; a new machine (tessaly-sync-node with a fresh home) then starts on the
//   server, timed until its library holds all N, against `cp -r` of the uploader's thumbnails and
//   originals on the same disk: the sync's own cost per item, with almost no bytes to carry.
//
//   bench_sync_postgres --benchmark_counters_tabular=true
//   TESSALY_BENCH_POSTGRES_SCREENSHOTS=10000 bench_sync_postgres ...   (N of both sync figures;
//   default 200, about a minute)
#include "bench/BenchApplication.h"
#include "bench/InitialSyncScenario.h"

#include "Platform/Cloud/CloudAssetStore.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "tests/CloudServer/ServerScripts.h"
#include "tests/Sync/SyncNodeProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

const QString kAlice = QStringLiteral("alice");
constexpr int kAssetBytes = 4 * 1024 * 1024;
constexpr int kAssetRounds = 8;

int screenshotCount()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("TESSALY_BENCH_POSTGRES_SCREENSHOTS", &ok);
    return ok && configured > 0 ? configured : 200;
}

// One private server for the process, stopped at its end.
OwnServer *&ownServerSlot()
{
    static OwnServer *slot = nullptr;
    return slot;
}

OwnServer &ownServer()
{
    if (!ownServerSlot()) {
        ownServerSlot() = new OwnServer;
        std::atexit([] {
            delete ownServerSlot();
            ownServerSlot() = nullptr;
        });
    }
    return *ownServerSlot();
}

// Bytes no earlier round stored (the store keeps one copy per digest).
QByteArray distinctBytes(int64_t round)
{
    QByteArray bytes(kAssetBytes, Qt::Uninitialized);
    QRandomGenerator generator(quint32(round) + 17);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), kAssetBytes / 4);
    return bytes;
}

void appendBig16(QByteArray &out, qint16 v)
{
    const qint16 big = qToBigEndian(v);
    out.append(reinterpret_cast<const char *>(&big), 2);
}
void appendBig32(QByteArray &out, qint32 v)
{
    const qint32 big = qToBigEndian(v);
    out.append(reinterpret_cast<const char *>(&big), 4);
}
void appendBig64(QByteArray &out, qint64 v)
{
    const qint64 big = qToBigEndian(v);
    out.append(reinterpret_cast<const char *>(&big), 8);
}

// The binary COPY format: its header, a row of (id bigint, bytes bytea), and its end.
QByteArray copyHeader()
{
    QByteArray data("PGCOPY\n\377\r\n\0", 11);
    appendBig32(data, 0);
    appendBig32(data, 0);
    return data;
}
void appendCopyRow(QByteArray &data, int64_t id, const QByteArray &bytes)
{
    appendBig16(data, 2);
    appendBig32(data, 8);
    appendBig64(data, id);
    appendBig32(data, qint32(bytes.size()));
    data.append(bytes);
}

// Starts a binary COPY into `table` (the benchmark's own name, never input).
bool startCopy(pg_conn *conn, const char *table)
{
    PGresult *start
        = PQexec(conn, (QByteArray("COPY ") + table + "(id, bytes) FROM STDIN (FORMAT binary)").constData());
    const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
    PQclear(start);
    return copying;
}

// Sends the rest of a COPY's data with its end, and waits for the server's answer.
bool finishCopy(pg_conn *conn, QByteArray &data)
{
    appendBig16(data, -1);
    if (PQputCopyData(conn, data.constData(), int(data.size())) != 1 || PQputCopyEnd(conn, nullptr) != 1)
        return false;
    bool ok = true;
    while (PGresult *result = PQgetResult(conn)) {
        ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    return ok;
}

// COPY of one row (id, bytes) into the floor's table, in the binary format.
bool copyIn(PostgresConnection &connection, int64_t id, const QByteArray &bytes)
{
    pg_conn *conn = connection.handle();
    if (!startCopy(conn, "floor_assets"))
        return false;
    QByteArray data = copyHeader();
    appendCopyRow(data, id, bytes);
    return finishCopy(conn, data);
}

// COPY of the same row out again; the number of bytes read.
int64_t copyOut(PostgresConnection &connection, int64_t id)
{
    pg_conn *conn = connection.handle();
    // The id is the benchmark's own counter, never input.
    const QByteArray sql = "COPY (SELECT bytes FROM floor_assets WHERE id = "
        + QByteArray::number(qlonglong(id)) + ") TO STDOUT (FORMAT binary)";
    PGresult *start = PQexec(conn, sql.constData());
    const bool copying = PQresultStatus(start) == PGRES_COPY_OUT;
    PQclear(start);
    if (!copying)
        return -1;
    int64_t read = 0;
    char *buffer = nullptr;
    int n = 0;
    while ((n = PQgetCopyData(conn, &buffer, 0)) > 0) {
        read += n;
        PQfreemem(buffer);
    }
    while (PGresult *result = PQgetResult(conn))
        PQclear(result);
    return read;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The private server with Alice's role on a fresh database; none (the benchmark skipped) when
// the server did not start.
std::unique_ptr<PostgresCloudBackend> alicesBackend(benchmark::State &state)
{
    bench::application("bench_sync_postgres");
    if (!ownServer().server()) {
        state.SkipWithError("the private server did not start");
        return nullptr;
    }
    auto backend = std::make_unique<PostgresCloudBackend>(ownServer().server());
    backend->provisionUser(kAlice);
    return backend;
}

void BM_AssetPutGetAgainstCopy(benchmark::State &state)
{
    const std::unique_ptr<PostgresCloudBackend> server = alicesBackend(state);
    if (!server)
        return;
    PostgresCloudBackend &backend = *server;
    // The program's own limits (the tests' backend lowers them), and another machine of the same
    // user, whose copies are made by fetching from the server.
    QTemporaryDir caches;
    const PostgresSettings settings = backend.server().as(kAlice, backend.database());
    PostgresCloudService alice(settings, backend.clock(), caches.filePath(QStringLiteral("writer")));
    PostgresCloudService reader(settings, backend.clock(), caches.filePath(QStringLiteral("reader")));
    backend.admin().exec("CREATE TABLE floor_assets(id bigint PRIMARY KEY, bytes bytea NOT NULL)");
    QTemporaryDir files;
    double put = 0, get = 0, in = 0, out = 0;
    int64_t round = 0;
    for (auto _ : state) {
        ++round;
        const QByteArray bytes = distinctBytes(round);
        const QString path = files.filePath(QString::number(round));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the asset file");
            return;
        }
        file.close();
        QElapsedTimer timer;
        timer.start();
        const CloudResult<CloudAsset> stored = wait(alice.assetStore().put(path));
        const double putSeconds = seconds(timer);
        if (!stored) {
            state.SkipWithError(qPrintable(stored.error().description()));
            return;
        }
        timer.restart();
        const CloudResult<CloudAsset> fetched = wait(reader.assetStore().open(stored->sha256));
        const double getSeconds = seconds(timer);
        if (!fetched) {
            state.SkipWithError(qPrintable(fetched.error().description()));
            return;
        }
        timer.restart();
        if (!copyIn(backend.admin().connection(), round, bytes)) {
            state.SkipWithError("COPY into the floor's table failed");
            return;
        }
        const double inSeconds = seconds(timer);
        timer.restart();
        if (copyOut(backend.admin().connection(), round) < bytes.size()) {
            state.SkipWithError("COPY out of the floor's table failed");
            return;
        }
        const double outSeconds = seconds(timer);
        put += putSeconds;
        get += getSeconds;
        in += inSeconds;
        out += outSeconds;
        state.SetIterationTime(putSeconds + getSeconds);
    }
    const double megabytes = double(kAssetBytes) * double(round) / 1e6;
    state.counters["asset_MB"] = double(kAssetBytes) / 1e6;
    state.counters["put_MBps"] = megabytes / put;
    state.counters["copy_in_MBps"] = megabytes / in;
    state.counters["put_ratio"] = put / in;
    state.counters["get_MBps"] = megabytes / get;
    state.counters["copy_out_MBps"] = megabytes / out;
    state.counters["get_ratio"] = get / out;
}
BENCHMARK(BM_AssetPutGetAgainstCopy)
    ->Iterations(kAssetRounds)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The server's own bulk load of an upload's files, on a private server of its own started
// as the sync's is (so that neither finds the other's bytes, buffers or clean-up work there):
// each file's bytes COPY'd into a table that keeps them as the asset store keeps its chunks (out
// of line, never compressed), over as many connections side by side as an upload puts through,
// each in one transaction. The files are read inside the timed part, as an upload reads them.
// Seconds, or -1 when it failed.
double serverLoadSeconds(const QStringList &files)
{
    constexpr int kLoadConnections = 3;
    constexpr qsizetype kSendBytes = 4 * 1024 * 1024;
    OwnServer own;
    const std::optional<PrivateServer> server = own.server();
    if (!server)
        return -1;
    const PostgresSettings settings = server->as(QStringLiteral("postgres"), QStringLiteral("postgres"));
    std::vector<std::unique_ptr<PostgresConnection>> connections;
    for (int i = 0; i < kLoadConnections; ++i) {
        auto opened = PostgresConnection::open(settings);
        if (!opened)
            return -1;
        connections.push_back(std::move(opened).value());
    }
    if (!connections.front()->exec(
            "CREATE TABLE public.load_floor(id bigint PRIMARY KEY, bytes bytea NOT NULL);"
            " ALTER TABLE public.load_floor ALTER COLUMN bytes SET STORAGE EXTERNAL"))
        return -1;
    ::sync();
    std::atomic<bool> failed { false };
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> loaders;
    for (int i = 0; i < kLoadConnections; ++i) {
        loaders.emplace_back([&, i] {
            PostgresConnection &connection = *connections[size_t(i)];
            pg_conn *conn = connection.handle();
            PostgresTransaction transaction(connection);
            bool ok = transaction.begun() && startCopy(conn, "public.load_floor");
            QByteArray data = copyHeader();
            data.reserve(2 * kSendBytes);
            for (qsizetype f = i; ok && f < files.size(); f += kLoadConnections) {
                QFile file(files[f]);
                if (!file.open(QIODevice::ReadOnly)) {
                    ok = false;
                    break;
                }
                appendCopyRow(data, int64_t(f), file.readAll());
                if (data.size() >= kSendBytes) {
                    ok = PQputCopyData(conn, data.constData(), int(data.size())) == 1;
                    data.resize(0); // keeps its room for the next piece
                }
            }
            ok = ok && finishCopy(conn, data) && transaction.commit();
            if (!ok)
                failed = true;
        });
    }
    for (std::thread &loader : loaders)
        loader.join();
    return failed ? -1 : seconds(timer);
}

QStringList serverArguments(const PostgresCloudBackend &backend)
{
    return { QStringLiteral("--server"),
        QStringLiteral("%1:%2").arg(backend.server().host).arg(backend.server().port),
        QStringLiteral("--database"), backend.database() };
}

void BM_InitialSyncFromBothStartsAgainstCp(benchmark::State &state)
{
    const std::unique_ptr<PostgresCloudBackend> server = alicesBackend(state);
    if (!server)
        return;
    PostgresCloudBackend &backend = *server;
    QTemporaryDir root;
    bench::initial_sync::run(
        state, int(state.range(0)), root.path(), serverArguments(backend), serverLoadSeconds);
}
BENCHMARK(BM_InitialSyncFromBothStartsAgainstCp)
    ->Arg(screenshotCount())
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

int64_t libraryRows(const QString &home)
{
    sqlite3 *db = nullptr;
    int64_t rows = -1;
    const QByteArray path = QFile::encodeName(home + QStringLiteral("/library/Tessaly/tessaly.sqlite"));
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM screenshot", -1, &count, nullptr) == SQLITE_OK
            && sqlite3_step(count) == SQLITE_ROW)
            rows = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

void BM_InitialSyncAgainstCp(benchmark::State &state)
{
    const std::unique_ptr<PostgresCloudBackend> server = alicesBackend(state);
    if (!server)
        return;
    PostgresCloudBackend &backend = *server;
    const int count = int(state.range(0));
    const int deadline = 60'000 + count * 100;
    QTemporaryDir root;
    // The machine that took the screenshots uploads them first (not timed).
    const QString uploader = root.filePath(QStringLiteral("uploader"));
    {
        SyncNode node(uploader, serverArguments(backend));
        node.next();
        node.send(command("start"));
        node.send(command("insert", { { QStringLiteral("count"), count } }), deadline);
        const QJsonObject idle
            = node.send(command("wait-idle", { { QStringLiteral("timeoutMs"), deadline } }), deadline);
        if (!idle.value(QStringLiteral("ok")).toBool()) {
            state.SkipWithError(text(idle).c_str());
            return;
        }
        node.send(command("quit"));
    }
    double sync = 0, floor = 0;
    for (auto _ : state) {
        QTemporaryDir fresh(root.filePath(QStringLiteral("machine-XXXXXX")));
        SyncNode node(fresh.path(), serverArguments(backend));
        node.next();
        // Each timed part starts with nothing of the one before still on its way to the disk.
        ::sync();
        QElapsedTimer timer;
        timer.start();
        node.send(command("start"), deadline);
        QElapsedTimer sinceLook;
        sinceLook.start();
        const bool all = processEventsUntil(
            [&] {
                if (sinceLook.elapsed() < 50)
                    return false;
                sinceLook.restart();
                return libraryRows(fresh.path()) >= count;
            },
            deadline);
        sync = seconds(timer);
        node.send(command("quit"));
        if (!all) {
            state.SkipWithError("the new machine did not receive every screenshot");
            return;
        }
        // The floor: the same files copied on the same disk.
        const QString copy = fresh.filePath(QStringLiteral("cp"));
        ::sync();
        timer.restart();
        QProcess cp;
        const QString library = uploader + QStringLiteral("/library/Tessaly");
        QDir().mkpath(copy);
        cp.start(QStringLiteral("cp"),
            { QStringLiteral("-r"), library + QStringLiteral("/thumbs"),
                library + QStringLiteral("/originals"), copy });
        cp.waitForFinished(deadline);
        floor = seconds(timer);
        state.SetIterationTime(sync);
    }
    state.counters["screenshots"] = count;
    state.counters["sync_s"] = sync;
    state.counters["cp_s"] = floor;
    state.counters["ratio"] = floor > 0 ? sync / floor : 0;
}
BENCHMARK(BM_InitialSyncAgainstCp)
    ->Arg(screenshotCount())
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

} // namespace
