// The import of the desktop's screenshots, against the floor the goal names.
//
// BM_Floor_FileStoreIngest: the file store's own ingest of 2,000 generated 1920 x 1080 PNG
// screenshots, read from the folder one after another (read, hash, original copy, thumbnails,
// row), into a fresh library.
// BM_Import_FirstScan: the first scan of the same folder by the import (listing with sizes,
// backfill cursor, classification, pacing checks, ingest, progress), into another fresh library.
// Goal: at most 1.3 x the floor ("ratio_to_floor", from the floor measured earlier in the same
// run). "max_gap_ms" is the longest the event loop went without running a 10 ms timer during
// the scan: how responsive the program stays meanwhile.
// BM_Program_FirstScan: the real `tessaly` (a child process with a private HOME and session
// bus) at its first start over the same 2,000 files in its screenshot folder, with text
// recognition running as the program runs it: "seconds" from the launch until every file is a
// row, "ratio_to_floor" against the floor measured earlier in the same run (goal 1.3),
// "peak_MiB" the program's peak resident memory by then (goal: under 300), "recognised" the rows
// whose text was recognised by then. Needs an X display (run under xvfb-run -a); skipped without.
// TESSALY_BENCH_PROGRAM names another build of the program to measure.
// BM_Import_LiveFile: the time from a new screenshot written into the watched folder to its
// row, on the system clock (the watcher waits 0.4 s for writes to settle). Goal: 2 s.
//
// Files go to a temporary folder (see TMPDIR). The images differ by a text chunk, so each has
// its own digest while encoding stays cheap.

#include "bench/BenchApplication.h"
#include "bench/DesktopPicture.h"
#include "bench/ProgramRun.h"
#include "Core/Clock.h"
#include "Ingestion/FileFacts.h"
#include "Ingestion/FolderWatcher.h"
#include "Ingestion/ScreenshotFolderSource.h"
#include "Persistence/AppDatabase.h"
#include "Platform/Power/FakePowerStateSource.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Sync/SyncActivityReporter.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <memory>

namespace {

using namespace tessaly;

// TESSALY_BENCH_IMPORT_FILES sets another count (for a quick look or a profile).
const int fileCount = qEnvironmentVariableIsSet("TESSALY_BENCH_IMPORT_FILES")
    ? qEnvironmentVariableIntValue("TESSALY_BENCH_IMPORT_FILES")
    : 2000;
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int64_t unlimited = 1'000'000'000;


QByteArray encodePng(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return data;
}

quint32 crc32(const QByteArray &bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// The PNG with a tEXt chunk before its end chunk: another digest, the same pixels.
QByteArray withTextChunk(const QByteArray &png, int n)
{
    const QByteArray body = QByteArray("tEXt") + "Comment" + '\0' + QByteArray::number(n);
    QByteArray chunk;
    appendBigEndian(chunk, quint32(body.size() - 4));
    chunk += body;
    appendBigEndian(chunk, crc32(body));
    QByteArray out = png;
    out.insert(png.size() - 12, chunk); // IEND is the last 12 bytes
    return out;
}

// GNOME's screenshot names, one minute apart.
QString screenshotName(int n)
{
    const QDateTime at = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC).addSecs(60 * n);
    return at.toString(QStringLiteral("'Screenshot from 'yyyy-MM-dd HH-mm-ss'.png'"));
}

// The 2,000 screenshots, written into `folder`.
void writeScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    static const std::vector<QByteArray> bases = [] {
        std::vector<QByteArray> made;
        for (int seed = 1; seed <= 4; ++seed)
            made.push_back(encodePng(bench::textLinesScreenshot(seed)));
        return made;
    }();
    for (int n = 0; n < fileCount; ++n) {
        QFile file(folder + QLatin1Char('/') + screenshotName(n));
        file.open(QIODevice::WriteOnly);
        file.write(withTextChunk(bases[size_t(n) % bases.size()], n));
    }
}

// The folder of 2,000 screenshots, written once per run.
const QString &screenshotFolder()
{
    static QTemporaryDir *dir = [] {
        auto *made = new QTemporaryDir;
        writeScreenshots(made->path());
        // Gone with the process: the files take hundreds of megabytes.
        std::atexit([] { delete dir; });
        return made;
    }();
    static const QString path = dir->path();
    return path;
}

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

// A fresh library: database, file store and library store, on the system clock.
struct Library {
    Library()
        : settingsFile(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , importSettings(dir.filePath(QStringLiteral("import.ini")), QSettings::IniFormat)
    {
        database = test::wait(AppDatabase::open(dir.filePath(QStringLiteral("tessaly.sqlite"))));
        database->migrate();
        settings = std::make_unique<AppSettings>(settingsFile, nullptr, [] { return true; });
        settings->setLibraryCap(unlimited); // all 2,000 files are kept
        files = std::make_unique<FileStore>(dir.filePath(QStringLiteral("thumbs")),
            dir.filePath(QStringLiteral("originals")), std::make_shared<PlentyOfSpace>());
        ScreenshotStore::Services services;
        services.settings = settings.get();
        services.clock = &Clock::system();
        services.fileStore = files.get();
        services.syncActivity = &syncActivity;
        store = std::make_unique<ScreenshotStore>(database, services);
    }
    ~Library()
    {
        if (coordinator)
            test::wait(coordinator->stop());
        test::wait(files->waitForBackgroundWork());
        coordinator.reset();
        store.reset();
    }
    void makeCoordinator(const QString &folder)
    {
        ImportCoordinator::Dependencies deps;
        deps.store = store.get();
        deps.fileStore = files.get();
        deps.clock = &Clock::system();
        deps.settings = &importSettings;
        deps.thermal = &thermal;
        deps.power = &power;
        deps.makeSource = [this, folder]() -> std::unique_ptr<ScreenshotFileSource> {
            auto source = std::make_unique<ScreenshotFolderSource>(Clock::system(), importSettings);
            source->setDefaultFolders({ { folder, false } });
            return source;
        };
        coordinator = std::make_unique<ImportCoordinator>(std::move(deps));
    }
    int64_t rowCount()
    {
        return test::wait(database->dbWriter().read([](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\"")).value_or(-1);
        }));
    }

    QTemporaryDir dir;
    QSettings settingsFile;
    QSettings importSettings;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<FileStore> files;
    SyncActivityReporter syncActivity;
    std::unique_ptr<ScreenshotStore> store;
    FakeThermalStateSource thermal;
    FakePowerStateSource power { PowerState { false, false } };
    std::unique_ptr<ImportCoordinator> coordinator;
};

// The longest pause of the event loop while it runs, seen by a 10 ms timer.
class GapMeter {
public:
    GapMeter()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(10);
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

double g_floorSeconds = 0;

void BM_Floor_FileStoreIngest(benchmark::State &state)
{
    bench::application("bench_import_scan");
    const QString folder = screenshotFolder();
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::Reversed);
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<Library>();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        for (const QString &name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            IngestedScreenshot item;
            item.localId = path;
            item.createdAt = QDateTime::currentDateTimeUtc();
            item.imageData = *FileFacts::readRegularFile(path);
            item.width = width;
            item.height = height;
            test::wait(library->files->ingest(std::move(item), Screenshot::Source::macos, *library->store));
        }
        test::wait(library->files->waitForBackgroundWork());
        g_floorSeconds = double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        state.counters["rows"] = double(library->rowCount());
        library.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = fileCount;
}
BENCHMARK(BM_Floor_FileStoreIngest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Import_FirstScan(benchmark::State &state)
{
    bench::application("bench_import_scan");
    const QString folder = screenshotFolder();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<Library>();
        library->makeCoordinator(folder);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        GapMeter gaps;
        // Waits in the event loop without spinning, so the waiting takes no core from the import.
        QEventLoop done;
        ImportCoordinator *coordinator = library->coordinator.get();
        const QMetaObject::Connection waiting
            = QObject::connect(coordinator, &ImportCoordinator::progressChanged, &done, [&done, coordinator] {
                  if (coordinator->initialScanComplete())
                      done.quit();
              });
        test::wait(coordinator->start());
        if (!coordinator->initialScanComplete())
            done.exec();
        QObject::disconnect(waiting);
        test::wait(library->files->waitForBackgroundWork());
        seconds = double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        state.counters["max_gap_ms"] = double(gaps.longestMs());
        state.counters["rows"] = double(library->rowCount());
        library.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = fileCount;
    if (g_floorSeconds > 0) {
        state.counters["floor_s"] = g_floorSeconds;
        state.counters["ratio_to_floor"] = seconds / g_floorSeconds;
        state.counters["goal_ratio"] = 1.3;
    }
}
BENCHMARK(BM_Import_FirstScan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Program_FirstScan(benchmark::State &state)
{
    bench::application("bench_import_scan");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // The program is a tray application on X11: without a display it cannot start at all.
        state.SkipWithError("no X display: run this benchmark under xvfb-run -a");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        writeScreenshots(home.path() + QStringLiteral("/Pictures/Screenshots"));
        bench::writeProgramSettings(home.path());
        const QString database = bench::programDatabase(home.path());
        bench::ProgramRun program(bench::programPath(QStringLiteral(TESSALY_EXECUTABLE)), home.path());
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        if (!program.start()) {
            state.SkipWithError("the program did not start");
            return;
        }
        std::pair<int, int> counts { -1, -1 };
        double peak = 0;
        // Polled every 100 ms from outside: the figure is the program's, give or take a poll.
        while (program.running() && counts.first < fileCount) {
            counts = bench::libraryCounts(database);
            peak = std::max(peak, program.peakMiB());
            program.waitFor(100);
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        peak = std::max(peak, program.peakMiB());
        state.PauseTiming();
        const bool ended = !program.running();
        program.end();
        state.counters["seconds"] = seconds;
        state.counters["rows"] = counts.first;
        state.counters["recognised"] = counts.second;
        state.counters["peak_MiB"] = peak;
        state.counters["goal_peak_MiB"] = 300;
        if (g_floorSeconds > 0) {
            state.counters["floor_s"] = g_floorSeconds;
            state.counters["ratio_to_floor"] = seconds / g_floorSeconds;
            state.counters["goal_ratio"] = 1.3;
        }
        state.ResumeTiming();
        if (ended) {
            state.SkipWithError("the program ended before every file was a row");
            return;
        }
    }
    state.counters["files"] = fileCount;
}
BENCHMARK(BM_Program_FirstScan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Import_LiveFile(benchmark::State &state)
{
    bench::application("bench_import_scan");
    QTemporaryDir watched;
    Library library;
    library.makeCoordinator(watched.path());
    test::wait(library.coordinator->start());
    test::processEventsUntil([&] { return library.coordinator->initialScanComplete(); });
    const QByteArray base = encodePng(bench::textLinesScreenshot(9));
    int n = 0;
    double longest = 0;
    for (auto _ : state) {
        QEventLoop arrived;
        QTimer::singleShot(30'000, &arrived, &QEventLoop::quit);
        library.files->onIngested = [&](const Screenshot &, const QByteArray &) { arrived.quit(); };
        QElapsedTimer timer;
        timer.start();
        QFile file(watched.filePath(screenshotName(100000 + n)));
        file.open(QIODevice::WriteOnly);
        file.write(withTextChunk(base, 100000 + n++));
        file.close();
        arrived.exec();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    library.files->onIngested = nullptr;
    state.counters["longest_s"] = longest;
    state.counters["goal_s"] = 2.0;
}
BENCHMARK(BM_Import_LiveFile)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
