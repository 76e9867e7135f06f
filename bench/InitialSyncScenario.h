#pragma once

// The initial sync of a library to a new machine, as one scenario whichever cloud carries it:
// node A (a tessaly-sync-node with its own home) holds N screenshots that never went up; node B
// is empty. Both start at once; timed until B lists all N and A has nothing pending. Beside it,
// in the same run, the floor: `cp -r` of A's originals and thumbnails to a fresh folder on the
// same disk. Each timed part starts once the part before it is on the disk (sync(2)).
//
// The screenshots are 1920 x 1080 PNGs drawn like a desktop with text, each its own; A imports
// them before the timing starts, without its sync engine running. Counters: sync_s, cp_s, ratio,
// rows_per_s, the peak resident memory of each node (VmHWM), started_s, the part of sync_s that
// launching both nodes and starting their engines took, and hi_thumbs_s, the time until B has
// recorded every hi-thumb too (it makes them after listing the rows). goal_ratio: 2.
//
// A cloud with a server of its own can add a second floor, the least that server does to hold
// the bytes A sends (for a database, a bulk load of A's files), measured after the import and
// before the sync: counters load_s, load_ratio (load_s / cp_s: what the server alone costs
// against the copy) and sync_load_ratio (sync_s / load_s: what the sync costs beyond the
// server's own work).
//
// TESSALY_BENCH_PICTURE_CACHE=<folder> keeps the drawn pictures between runs, for iterating at a
// large N: <folder>/drawing-<version>/shot-<seed>.png, one file per seed, so a run of N uses seeds
// 1 to N and draws only those the folder lacks (each written under a temporary name and renamed,
// so a run cut short leaves no half picture). The first picture is drawn on every run and
// compared with the cached one: when the drawing or the encoder changed, the folder is emptied
// and drawn anew. Only the drawing is skipped: every run writes the pictures into its own fresh
// folder as before (new files, dated now) and A imports them into a new library, rows, files and
// thumbnails, exactly as without the cache. Absent, the pictures are drawn every run. The folder
// is the caller's to delete.

#include "bench/BenchApplication.h"
#include "bench/DesktopPicture.h"
#include "tessaly/CaptureUI/CapturePngEncoder.h"

#include "tests/support/TaskWait.h"
#include "tests/Sync/SyncNodeProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <functional>
#include <numeric>
#include <vector>

#include <unistd.h>

namespace tessaly::bench::initial_sync {

inline bool ok(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("ok")).toBool();
}

// The highest resident memory the process reached, in MiB; -1 when unknown.
inline double peakMiB(const test::SyncNode &node)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(node.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Bumped when the pictures drawn for a seed change, so that an old cache is not read.
constexpr int kDrawingVersion = 1;

inline QByteArray drawnPicture(int seed)
{
    return CapturePngEncoder::encode(textLinesScreenshot(seed), 1);
}

inline QString pictureName(int seed)
{
    return QStringLiteral("shot-%1.png").arg(seed, 6, 10, QLatin1Char('0'));
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The picture of every seed, drawn and encoded on every core, into `pictures`; through the
// cache folder when one is given.
inline void drawPictures(const QString &pictures, const std::vector<int> &seeds)
{
    const QString cacheRoot = qEnvironmentVariable("TESSALY_BENCH_PICTURE_CACHE");
    if (cacheRoot.isEmpty()) {
        QtConcurrent::blockingMap(seeds, [&](int seed) {
            writeFile(pictures + QLatin1Char('/') + pictureName(seed), drawnPicture(seed));
        });
        return;
    }
    const QString cache = QStringLiteral("%1/drawing-%2").arg(cacheRoot).arg(kDrawingVersion);
    QDir().mkpath(cache);
    // A stale cache (the drawing changed without its version) is found by its first picture.
    QFile first(cache + QLatin1Char('/') + pictureName(1));
    if (first.open(QIODevice::ReadOnly) && first.readAll() != drawnPicture(1)) {
        first.close();
        QDir(cache).removeRecursively();
        QDir().mkpath(cache);
    }
    QtConcurrent::blockingMap(seeds, [&](int seed) {
        const QString cached = cache + QLatin1Char('/') + pictureName(seed);
        QFile file(cached);
        QByteArray png;
        if (file.open(QIODevice::ReadOnly)) {
            png = file.readAll();
        } else {
            png = drawnPicture(seed);
            const QString temporary = cached + QStringLiteral(".part");
            if (writeFile(temporary, png))
                QFile::rename(temporary, cached);
        }
        writeFile(pictures + QLatin1Char('/') + pictureName(seed), png);
    });
}

// The floor: `cp -r` of the folders into a new folder on the same disk; -1 when it failed.
inline double copySeconds(const QStringList &folders, const QString &into)
{
    QDir().mkpath(into);
    // Likewise B's files still on their way to the disk would slow the copy's writes.
    ::sync();
    QElapsedTimer timer;
    timer.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), QStringList { QStringLiteral("-r") } + folders + QStringList { into });
    if (!cp.waitForFinished(3'600'000) || cp.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// The server's own floor: given the paths of the files A sends, the seconds a server took to
// hold their bytes, or -1 when it failed. Like each timed part, its timing starts with nothing
// on its way to the disk (sync(2) after its own set-up).
using ServerFloor = std::function<double(const QStringList &files)>;

// The files of the folders that an upload sends, each named by its path: the originals and
// thumbnails, not the hi-thumbs, which each machine makes for itself.
inline QStringList sentFiles(const QStringList &folders)
{
    QStringList files;
    for (const QString &folder : folders)
        for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
            if (!name.endsWith(QLatin1String("-hi.jpg")))
                files.append(folder + QLatin1Char('/') + name);
    return files;
}

// The whole scenario for N screenshots in the folder `root` (the caller's, empty), both nodes
// on the cloud that `cloud` names (the node's arguments: "--container <folder>" or "--server
// <host:port> --database <name>"); the counters go to `state`. `serverFloor`, when given,
// measures the second floor.
inline void run(benchmark::State &state, int n, const QString &root, const QStringList &cloud,
    const ServerFloor &serverFloor = {})
{
    const QString pictures = root + QStringLiteral("/pictures");
    const QString homeA = root + QStringLiteral("/a");
    const QString homeB = root + QStringLiteral("/b");
    QDir().mkpath(pictures);
    std::vector<int> seeds(static_cast<size_t>(n));
    std::iota(seeds.begin(), seeds.end(), 1);
    drawPictures(pictures, seeds);
    {
        test::SyncNode a(homeA, cloud);
        if (!ok(a.next(120'000))) {
            state.SkipWithError("node A did not start");
            return;
        }
        const QJsonObject imported
            = a.send(test::command("import", { { QStringLiteral("folder"), pictures } }), 3'600'000);
        if (!ok(imported) || imported.value(QStringLiteral("imported")).toInt() != n) {
            state.SkipWithError(("node A did not import the pictures: " + test::text(imported)).c_str());
            return;
        }
        a.send(test::command("quit"));
    }
    QDir(pictures).removeRecursively();
    const QString library = homeA + QStringLiteral("/library/Tessaly");
    const QStringList folders { library + QStringLiteral("/originals"), library + QStringLiteral("/thumbs") };
    const double loadSeconds = serverFloor ? serverFloor(sentFiles(folders)) : -1;

    double syncSeconds = 0, startedSeconds = 0, hiThumbsSeconds = 0, peakA = -1, peakB = -1;
    for (auto _ : state) {
        // The import's files still on their way to the disk would slow the sync's own writes.
        ::sync();
        QElapsedTimer timer;
        timer.start();
        test::SyncNode a(homeA, cloud);
        test::SyncNode b(homeB, cloud);
        if (!ok(a.next(120'000)) || !ok(b.next(120'000))) {
            state.SkipWithError("a node did not start");
            return;
        }
        a.post(test::command("start"));
        b.post(test::command("start"));
        if (!ok(a.next(600'000)) || !ok(b.next(600'000))) {
            state.SkipWithError("a node did not start");
            return;
        }
        // Part of the sync's time: both processes launched and their engines started.
        startedSeconds = double(timer.nsecsElapsed()) / 1e9;
        // A sends by itself; B is asked to fetch between counts, as pushes may be late.
        bool aDone = false, bDone = false;
        while (!(aDone && bDone) && timer.elapsed() < 3'600'000) {
            if (!aDone) {
                const QJsonObject answer = a.send(test::command("state"));
                if (!ok(answer)) {
                    state.SkipWithError("node A stopped answering");
                    return;
                }
                // Nothing in the engine and nothing the bulk lane still holds: a name it took
                // from the engine is pending until its operation's result is applied.
                aDone = answer.value(QStringLiteral("pendingSaves")).toArray().isEmpty()
                    && answer.value(QStringLiteral("bulkLaneOwnedNames")).toInteger() == 0
                    && answer.value(QStringLiteral("bulkLaneOperations")).toInteger() == 0;
            }
            if (!bDone) {
                b.send(test::command("fetch"), 600'000);
                const QJsonObject counted = b.send(test::command("count"));
                if (!ok(counted)) {
                    state.SkipWithError("node B stopped answering");
                    return;
                }
                bDone = counted.value(QStringLiteral("rows")).toInteger() >= n;
            }
            // A pause between rounds, so that the asking does not take the machine from the nodes.
            if (!(aDone && bDone))
                QThread::msleep(50);
        }
        syncSeconds = double(timer.nsecsElapsed()) / 1e9;
        peakA = peakMiB(a);
        if (!aDone || !bDone) {
            state.SkipWithError("the libraries did not meet within an hour");
            return;
        }
        // B lists the rows before their hi-thumbs are made: the time until it has them all too.
        bool hiThumbsDone = false;
        while (!hiThumbsDone && timer.elapsed() < 3'600'000) {
            const QJsonObject counted = b.send(test::command("count"));
            if (!ok(counted)) {
                state.SkipWithError("node B stopped answering");
                return;
            }
            hiThumbsDone = counted.value(QStringLiteral("hiThumbs")).toInteger() >= n;
            if (!hiThumbsDone)
                QThread::msleep(50);
        }
        hiThumbsSeconds = double(timer.nsecsElapsed()) / 1e9;
        peakB = peakMiB(b);
        state.SetIterationTime(syncSeconds);
        a.send(test::command("quit"), 60'000);
        b.send(test::command("quit"), 60'000);
    }
    const double cpSeconds = copySeconds(folders, root + QStringLiteral("/copy"));
    state.counters["screenshots"] = n;
    state.counters["sync_s"] = syncSeconds;
    state.counters["cp_s"] = cpSeconds;
    state.counters["started_s"] = startedSeconds;
    state.counters["hi_thumbs_s"] = hiThumbsSeconds;
    state.counters["ratio"] = cpSeconds > 0 ? syncSeconds / cpSeconds : -1;
    state.counters["rows_per_s"] = syncSeconds > 0 ? n / syncSeconds : 0;
    state.counters["peak_a_MiB"] = peakA;
    state.counters["peak_b_MiB"] = peakB;
    state.counters["goal_ratio"] = 2;
    if (serverFloor) {
        state.counters["load_s"] = loadSeconds;
        state.counters["load_ratio"] = loadSeconds > 0 && cpSeconds > 0 ? loadSeconds / cpSeconds : -1;
        state.counters["sync_load_ratio"] = loadSeconds > 0 ? syncSeconds / loadSeconds : -1;
    }
}

} // namespace tessaly::bench::initial_sync
