// The embedded cloud container's two costs that grow with a library: saving records with their
// image assets (against `cp` of the same files on the same disk, the floor of copying them at all;
// the library's private files are linked in, files it may not link are copied as they would be
// to a container on another disk),
// and fetching a zone's changes (time, and peak memory, which must not grow with their number).
//
//   bench_cloud_container --benchmark_counters_tabular=true
#include "bench/BenchApplication.h"
#include "bench/ProcessStatus.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"

#include "Core/ManualClock.h"

#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <stdexcept>

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

using namespace tessaly;

namespace {

constexpr int kRecords = 1000;
constexpr int kAssetBytes = 300 * 1024;
const QString kZone = QStringLiteral("Screenshots");

// Everything lives below one folder, so the copies land on the disk the files come from.
QTemporaryDir &workFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/bench-cloud-XXXXXX"));
    return folder;
}

// 1,000 distinct 300 KB files, made once, private to the user as the library keeps its files.
const QStringList &sourceFiles()
{
    static const QStringList files = [] {
        QStringList made;
        QDir().mkpath(workFolder().filePath(QStringLiteral("source")));
        QByteArray bytes(kAssetBytes, Qt::Uninitialized);
        for (int i = 0; i < kRecords; ++i) {
            QRandomGenerator(quint32(i + 1))
                .fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            const QString path = workFolder().filePath(QStringLiteral("source/shot-%1.png").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            file.write(bytes);
            made.append(path);
        }
        // Written back before any timing starts, so no timed sync pays for them.
        ::sync();
        return made;
    }();
    return files;
}

struct Library {
    explicit Library(const QString &folder)
        : container(std::move(CloudContainer::open(folder)).value())
        , service(*container, clock)
    {
        service.setSignedInUser(QStringLiteral("bench"));
        if (!test::wait(service.privateDatabase().saveZone(CloudZoneID { kZone })))
            throw std::runtime_error("the bench container refused its zone");
    }
    ManualClock clock;
    std::unique_ptr<CloudContainer> container;
    ContainerCloudService service;
};

CloudRecord screenshot(int i)
{
    CloudRecord record(QStringLiteral("Screenshot"),
        CloudRecordID { QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')),
            CloudZoneID { kZone } });
    record.setValue(QStringLiteral("width"), int64_t(1920));
    record.setValue(QStringLiteral("height"), int64_t(1080));
    record.setValue(QStringLiteral("source"), QStringLiteral("unknown"));
    record.setValue(QStringLiteral("createdAt"), CloudDate { 1700000000000 + i });
    return record;
}

// Saves records [0, count) in modifies of 400, the container's limit.
void saveRecords(CloudDatabase &database, int count, const QStringList *assets)
{
    for (int start = 0; start < count; start += 400) {
        CloudModifyRequest request;
        for (int i = start; i < std::min(count, start + 400); ++i) {
            CloudRecord record = screenshot(i);
            if (assets)
                record.setValue(QStringLiteral("original"), CloudAsset { assets->at(i) });
            request.recordsToSave.push_back(std::move(record));
        }
        auto result = test::wait(database.modifyRecords(std::move(request)));
        if (!result.ok())
            qFatal("modify failed: %s", qPrintable(result.error().description()));
    }
}

// Sets the files' permissions (outside any timing).
void setModes(const QStringList &files, QFile::Permissions permissions)
{
    for (const QString &file : files)
        QFile::setPermissions(file, permissions);
}

// The container takes the library's private files in under second names where they share its
// disk; with `copied`, the files are readable by others, which it never links: the cost of the
// copy it makes where the container lies on another disk.
void modifyThousandRecords(benchmark::State &state, bool copied)
{
    bench::application("bench_cloud_container");
    const QStringList &files = sourceFiles();
    if (copied)
        setModes(files, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = workFolder().filePath(QStringLiteral("container-%1").arg(round++));
        auto library = std::make_unique<Library>(folder);
        state.ResumeTiming();
        saveRecords(library->service.privateDatabase(), kRecords, &files);
        state.PauseTiming();
        library.reset();
        QDir(folder).removeRecursively();
        ::sync();
        state.ResumeTiming();
    }
    if (copied)
        setModes(files, QFile::ReadOwner | QFile::WriteOwner);
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * kAssetBytes);
}

void BM_ModifyThousandRecordsWithAssets(benchmark::State &state)
{
    modifyThousandRecords(state, false);
}
BENCHMARK(BM_ModifyThousandRecordsWithAssets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ModifyThousandRecordsWithCopiedAssets(benchmark::State &state)
{
    modifyThousandRecords(state, true);
}
BENCHMARK(BM_ModifyThousandRecordsWithCopiedAssets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// `cp` of the same files, and `cp` followed by a sync of the file system: the container's copies
// are on disk before any record names them, which plain `cp` does not wait for.
void copyWithCp(benchmark::State &state, bool sync)
{
    bench::application("bench_cloud_container");
    const QStringList &files = sourceFiles();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = workFolder().filePath(QStringLiteral("copy-%1").arg(round++));
        QDir().mkpath(target);
        state.ResumeTiming();
        QProcess cp;
        cp.start(QStringLiteral("cp"), QStringList { QStringLiteral("--") } + files + QStringList { target });
        cp.waitForFinished(-1);
        if (sync)
            QProcess::execute(QStringLiteral("sync"), { QStringLiteral("-f"), target });
        state.PauseTiming();
        if (cp.exitCode() != 0)
            state.SkipWithError("cp failed");
        QDir(target).removeRecursively();
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * kAssetBytes);
}

void BM_CpOfTheSameFiles(benchmark::State &state)
{
    copyWithCp(state, false);
}
BENCHMARK(BM_CpOfTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CpOfTheSameFilesThenSync(benchmark::State &state)
{
    copyWithCp(state, true);
}
BENCHMARK(BM_CpOfTheSameFilesThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FetchZoneChanges(benchmark::State &state)
{
    bench::application("bench_cloud_container");
    const int count = int(state.range(0));
    const QString folder = workFolder().filePath(QStringLiteral("changes-%1").arg(count));
    Library library(folder);
    saveRecords(library.service.privateDatabase(), count, nullptr);
    bench::resetPeak();
    const double before = bench::statusMiB("VmRSS");
    int fetched = 0;
    for (auto _ : state) {
        fetched = 0;
        std::optional<CloudChangeToken> token;
        for (;;) {
            auto changes = test::wait(
                library.service.privateDatabase().fetchZoneChanges(CloudZoneID { kZone }, token, 400));
            if (!changes.ok()) {
                state.SkipWithError("fetch failed");
                break;
            }
            fetched += int(changes->changedRecords.size());
            token = changes->token;
            if (!changes->moreComing)
                break;
        }
    }
    if (fetched != count)
        state.SkipWithError("not every change came");
    state.counters["changes"] = fetched;
    state.counters["VmHWM_MiB"] = bench::statusMiB("VmHWM");
    state.counters["peakGrowth_MiB"] = bench::statusMiB("VmHWM") - before;
}
BENCHMARK(BM_FetchZoneChanges)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
