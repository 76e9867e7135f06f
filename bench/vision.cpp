// Text recognition speed and accuracy of the background indexer on generated screenshots.
//
//   BM_DenseScreenshot/<level>: one 1920 x 1080 screenshot of dense text through our whole pass
//     (PNG decode, text, barcodes, feature print) beside one raw Tesseract call on the same
//     image with the same settings; counter "ratio" = ours / raw (goal: at most 1.2).
//   BM_Backlog: N generated screenshots through the engine's worker pool as the indexer runs it;
//     counters: seconds per 1,000 screenshots (goal: under 300) and peak resident memory (goal:
//     under 1,536 MiB); cpu_s_per_1000 is the processor time of all threads for the same work.
//   BM_Backlog/96/4/1: the same with the image analyser the indexer uses (tags, saliency,
//     aesthetics, tables), i.e. the application's whole pass; BM_Backlog/96/1/1 the same one pass
//     at a time (a gate that admits a single job).
//   BM_BacklogStages: the backlog's images one after another on one thread, each stage timed on
//     its own; counters: seconds per 1,000 screenshots of decode, text, barcodes, feature print,
//     measure, faces, saliency and table rulings (one thread, so divide by the worker count for
//     the pool's share).
//   BM_Accuracy/<level>/<size>: words of known text found, several fonts, light and dark themes;
//     counter "recall" (goal at the accurate level: at least 0.95).
//   BM_InProgramBacklog/24: the backlog as the program works it off: the indexer assembly the
//     program builds (its worker count, its footprint gate over this process's real footprint,
//     the machine's thermal state and memory pressure) over a library in a temporary folder,
//     from start() until every screenshot has its text in the database; beside it the
//     tesseract command on the same images, as many at once as the indexer has workers.
//     Counters: ours_s, cli_s, ratio (goal: at most 1.2), recognised (of the count),
//     gate_pauses, worker_releases, peak_footprint_MiB; cli_single_thread_s runs the command
//     with OMP_THREAD_LIMIT=1 for reference.

#include "bench/ProcessStatus.h"
#include "Intelligence/VisionEngine.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Vision/OpenCVImageAnalyzer.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "Telemetry/MemoryFootprint.h"
#include "VisionTypes/FeaturePrint.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include <time.h>

using namespace tessaly;

namespace {

void ensureApplication()
{
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_vision";
        static char *argv[] = { name, nullptr };
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

const QStringList &vocabulary()
{
    static const QStringList words = QStringLiteral(
        "invoice total amount payment account balance transfer order shipping address customer "
        "report quarterly revenue meeting schedule project deadline review server status error "
        "warning request response network settings window button search result library capture "
        "screenshot recognise document table column value number system update version release")
                                         .split(QLatin1Char(' '));
    return words;
}

QString sentence(QRandomGenerator &random, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i) {
        QString word = vocabulary().at(int(random.bounded(vocabulary().size())));
        if (random.bounded(5) == 0)
            word = QString::number(random.bounded(100, 99999));
        out.push_back(word);
    }
    return out.join(QLatin1Char(' '));
}

// A screenshot-like image: a title bar and lines of text; `dense` fills the whole screen.
QImage screenshot(quint32 seed, bool dense, bool dark = false, int pixelSize = 14,
    const QString &family = QStringLiteral("DejaVu Sans"), QStringList *linesOut = nullptr)
{
    QRandomGenerator random(seed);
    const int lineHeight = int(pixelSize * 1.6) + 2;
    // A dense screen fills 1920 x 1080; a sparse one is a 1280-wide window of a dozen lines.
    QImage image(dense ? 1920 : 1280, dense ? 1080 : 80 + 12 * lineHeight, QImage::Format_RGB32);
    image.fill(dark ? QColor(32, 33, 36) : QColor(250, 250, 250));
    QPainter painter(&image);
    painter.fillRect(0, 0, image.width(), 36, dark ? QColor(50, 52, 56) : QColor(225, 225, 228));
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(dark ? QColor(225, 225, 225) : QColor(25, 25, 25));
    const int lines = dense ? (1080 - 60) / lineHeight : 12;
    for (int i = 0; i < lines; ++i) {
        const QString text = sentence(random, dense ? 14 : 7);
        painter.drawText(40, 60 + i * lineHeight + pixelSize, text);
        if (dense)
            painter.drawText(980, 60 + i * lineHeight + pixelSize, sentence(random, 12));
        if (linesOut)
            linesOut->push_back(text);
    }
    return image;
}

QByteArray png(const QImage &image)
{
    return VisionEngine::encodePNG(image);
}

// One raw engine call with the recogniser's own settings for the level.
double rawTesseractSeconds(const QImage &image, TextRecognitionLevel level, tesseract::TessBaseAPI &api)
{
    const auto start = std::chrono::steady_clock::now();
    const TesseractVisionRecognizer::PreparedImage prepared
        = TesseractVisionRecognizer::prepare(image, level);
    api.SetImage(prepared.grey.constBits(), prepared.grey.width(), prepared.grey.height(), 1,
        int(prepared.grey.bytesPerLine()));
    api.SetSourceResolution(int(96 * prepared.scale));
    api.Recognize(nullptr);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    benchmark::DoNotOptimize(text.get());
    api.Clear();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DenseScreenshot(benchmark::State &state)
{
    ensureApplication();
    const auto level = TextRecognitionLevel(state.range(0));
    const QImage image = screenshot(7, true);
    const QByteArray bytes = png(image);
    VisionEngine engine(std::make_shared<TesseractVisionRecognizer>(), 1);
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
    api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY);
    TesseractVisionRecognizer::configureEngine(api);
    VisionEngine::Options options;
    options.level = level;
    engine.indexNow(image, options); // the worker's engine is made before timing
    double ours = 0;
    double raw = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<QImage> decoded = VisionEngine::decodeImage(bytes);
        const UnifiedIndexResult result = engine.indexNow(*decoded, options);
        benchmark::DoNotOptimize(result.ocrResult.fullText.size());
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        raw += rawTesseractSeconds(image, level, api);
    }
    const double n = double(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["raw_s"] = raw / n;
    state.counters["ratio"] = ours / raw;
    state.counters["goal_ratio"] = 1.2;
    state.SetLabel(textRecognitionLevelName(level).toStdString());
}
BENCHMARK(BM_DenseScreenshot)
    ->Arg(int(TextRecognitionLevel::accurate))
    ->Arg(int(TextRecognitionLevel::fast))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Processor time of the whole process (every thread), in seconds.
double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The backlog: every fourth screenshot a dense full screen, every third one dark.
std::vector<QByteArray> backlogImages(int count)
{
    std::vector<QByteArray> images;
    for (int i = 0; i < count; ++i)
        images.push_back(png(screenshot(quint32(100 + i), i % 4 == 0, i % 3 == 0)));
    return images;
}

void BM_Backlog(benchmark::State &state)
{
    ensureApplication();
    const int count = int(state.range(0));
    const int workers = int(state.range(1));
    const bool analysed = state.range(2) != 0;
    const std::vector<QByteArray> images = backlogImages(count);
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        VisionEngine engine(std::make_shared<TesseractVisionRecognizer>(), workers,
            analysed ? std::make_shared<OpenCVImageAnalyzer>() : nullptr);
        VisionEngine::Options options;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        std::vector<QFuture<size_t>> jobs;
        // The indexer's shape: image read and decode, then the pass on the engine's pool.
        QThreadPool pool;
        pool.setMaxThreadCount(workers);
        for (const QByteArray &bytes : images) {
            jobs.push_back(QtConcurrent::run(&pool, [&engine, bytes, options] {
                const std::optional<QImage> image = VisionEngine::decodeImage(bytes);
                return size_t(engine.indexNow(*image, options).ocrResult.fullText.size());
            }));
        }
        for (QFuture<size_t> &job : jobs)
            benchmark::DoNotOptimize(job.result());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuStart;
    }
    const double perThousand = seconds / double(state.iterations()) / count * 1000.0;
    state.counters["s_per_1000"] = perThousand;
    // Processor seconds of all threads per 1,000: steadier than the wall time on a busy machine.
    state.counters["cpu_s_per_1000"] = cpu / double(state.iterations()) / count * 1000.0;
    state.counters["goal_s_per_1000"] = 300;
    state.counters["peak_rss_MiB"] = bench::statusMiB("VmHWM");
    state.counters["goal_rss_MiB"] = 1536;
    state.SetLabel(analysed ? "with analyser" : "text, barcodes, feature print");
}
BENCHMARK(BM_Backlog)
    ->Args({ 96, 4, 0 })
    ->Args({ 96, 4, 1 })
    // One pass at a time, as a single-job gate would run the backlog: the floor beside the pool.
    ->Args({ 96, 1, 1 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_BacklogStages(benchmark::State &state)
{
    ensureApplication();
    const std::vector<QByteArray> images = backlogImages(24);
    TesseractVisionRecognizer recognizer;
    OpenCVImageAnalyzer analyzer;
    std::map<std::string, double> seconds;
    const auto timed = [&seconds](const char *stage, const auto &work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds[stage] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        for (const QByteArray &bytes : images) {
            std::optional<QImage> image;
            timed("decode", [&] { image = VisionEngine::decodeImage(bytes); });
            timed("text", [&] {
                benchmark::DoNotOptimize(recognizer.recognizeText(*image, TextRecognitionLevel::accurate));
            });
            timed("barcodes", [&] { benchmark::DoNotOptimize(recognizer.detectBarcodes(*image)); });
            timed("feature_print", [&] {
                const std::optional<FeaturePrint> print = FeaturePrint::describe(*image);
                benchmark::DoNotOptimize(FeaturePrint::encode(print->values()));
            });
            timed("measure", [&] { benchmark::DoNotOptimize(analyzer.measure(*image)); });
            timed("faces", [&] { benchmark::DoNotOptimize(analyzer.detectFaces(*image)); });
            timed("saliency", [&] { benchmark::DoNotOptimize(analyzer.salientObjects(*image)); });
            timed("table_rulings", [&] { benchmark::DoNotOptimize(analyzer.detectTableGrids(*image)); });
        }
    }
    const double perThousand = 1000.0 / double(images.size()) / double(state.iterations());
    for (const auto &[stage, total] : seconds)
        state.counters[stage + "_s_per_1000"] = total * perThousand;
}
BENCHMARK(BM_BacklogStages)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Runs `tesseract <image> <output>` over the files, `workers` processes at a time; wall seconds.
double tesseractCommandSeconds(
    const QStringList &files, const QString &outputFolder, int workers, bool singleThread)
{
    std::atomic<int> next { 0 };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++) {
                QProcess process;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                if (singleThread)
                    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
                process.setProcessEnvironment(environment);
                process.setStandardOutputFile(QProcess::nullDevice());
                process.setStandardErrorFile(QProcess::nullDevice());
                process.start(QStringLiteral("tesseract"),
                    { files[i], QDir(outputFolder).filePath(QStringLiteral("out-%1").arg(i)) });
                process.waitForFinished(-1);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A library in `folder` with one row per image, each handed to the indexer as the file store's
// ingest hands it (the row and its bytes); the indexer assembly of the program works them off.
struct InProgramRun {
    double seconds = 0;
    int recognised = 0;
    int pauses = 0;
    int releases = 0;
    double peakFootprintMiB = 0;
};

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

InProgramRun runInProgram(const QString &folder, const std::vector<QByteArray> &images)
{
    InProgramRun run;
    QSettings settingsFile(QDir(folder).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppSettings settings(settingsFile, nullptr, [] { return true; });
    std::shared_ptr<AppDatabase> database = test::wait(
        AppDatabase::open(QDir(folder).filePath(QStringLiteral("tessaly.sqlite")), Clock::system()));
    database->migrate();
    FileStore files(QDir(folder).filePath(QStringLiteral("thumbs")),
        QDir(folder).filePath(QStringLiteral("originals")), std::make_shared<PlentyOfSpace>());
    ScreenshotStore::Services services;
    services.settings = &settings;
    services.clock = &Clock::system();
    services.fileStore = &files;
    ScreenshotStore store(database, services);
    std::vector<Screenshot> rows;
    QDir originals(QDir(folder).filePath(QStringLiteral("originals")));
    originals.mkpath(QStringLiteral("."));
    for (size_t i = 0; i < images.size(); ++i) {
        Screenshot row(QUuid::createUuid());
        row.source = Screenshot::Source::macos;
        row.sourceLocalId = QStringLiteral("bench-%1").arg(i);
        row.sha256 = QByteArray(32, char(i + 1));
        row.createdAt = QDateTime::currentDateTimeUtc().addSecs(-qint64(i) * 60);
        const std::optional<QImage> image = VisionEngine::decodeFullSize(images[i]);
        row.width = image->width();
        row.height = image->height();
        // As in the library, every row has its original on disk: the indexer keeps the bytes
        // handed to it for the next few items only and reads the rest from there.
        const QString original = originals.filePath(QStringLiteral("bench-%1.png").arg(i));
        QFile file(original);
        if (!file.open(QIODevice::WriteOnly) || file.write(images[i]) != images[i].size())
            qFatal("cannot write %s", qPrintable(original));
        row.originalPath = original;
        test::wait(database->dbWriter().write([row](SqlConnection &db) { ScreenshotRow::insert(db, row); }));
        rows.push_back(row);
    }
    const auto recognisedCount = [&database] {
        return int(test::wait(database->dbWriter().read([](SqlConnection &db) {
            return db
                .fetchOne<int64_t>(
                    QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE ocrText IS NOT NULL"))
                .value_or(0);
        })));
    };
    {
        VisionIndexerAssembly assembly(store, database, Clock::system(), {});
        QElapsedTimer timer;
        timer.start();
        assembly.start();
        for (size_t i = 0; i < rows.size(); ++i)
            assembly.enqueue(rows[i], images[i]);
        QElapsedTimer sinceCheck;
        sinceCheck.start();
        while (timer.elapsed() < 600'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (const auto footprint = MemoryFootprint::physicalFootprintBytes())
                run.peakFootprintMiB = std::max(run.peakFootprintMiB, double(*footprint) / 1048576.0);
            if (sinceCheck.elapsed() < 100)
                continue;
            sinceCheck.restart();
            const int recognised = recognisedCount();
            if (recognised != run.recognised)
                std::fprintf(
                    stderr, "in program: %d recognised after %.1f s\n", recognised, timer.elapsed() / 1000.0);
            run.recognised = recognised;
            if (run.recognised >= int(rows.size()))
                break;
        }
        run.seconds = double(timer.nsecsElapsed()) / 1e9;
        run.pauses = assembly.indexer().footprintPauses();
        run.releases = assembly.indexer().engineWorkerReleases();
        assembly.indexer().stop();
        while (assembly.indexer().runningCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return run;
}

void BM_InProgramBacklog(benchmark::State &state)
{
    ensureApplication();
    QTemporaryDir dir;
    // The library, settings and caches of the run stay in the temporary folder.
    qputenv("TESSALY_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    const int count = int(state.range(0));
    const int workers = VisionIndexerAssembly::defaultWorkerCount();
    const std::vector<QByteArray> images = backlogImages(count);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("image-%1.png").arg(i, 2, 10, QLatin1Char('0')));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(images[size_t(i)]);
        files.push_back(path);
    }
    InProgramRun ours;
    double cli = 0;
    double cliSingle = 0;
    for (auto _ : state) {
        const QString library = dir.filePath(QStringLiteral("library-%1").arg(state.iterations()));
        QDir().mkpath(library);
        ours = runInProgram(library, images);
        cliSingle = tesseractCommandSeconds(files, dir.path(), workers, true);
        std::fprintf(stderr, "tesseract command, one thread each: %.1f s\n", cliSingle);
        cli = tesseractCommandSeconds(files, dir.path(), workers, false);
        std::fprintf(stderr, "tesseract command: %.1f s\n", cli);
    }
    state.counters["ours_s"] = ours.seconds;
    state.counters["cli_s"] = cli;
    state.counters["cli_single_thread_s"] = cliSingle;
    state.counters["ratio"] = ours.seconds / cli;
    state.counters["goal_ratio"] = 1.2;
    state.counters["recognised"] = ours.recognised;
    state.counters["gate_pauses"] = ours.pauses;
    state.counters["worker_releases"] = ours.releases;
    state.counters["peak_footprint_MiB"] = ours.peakFootprintMiB;
    state.counters["workers"] = workers;
}
BENCHMARK(BM_InProgramBacklog)->Arg(24)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

QStringList words(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

void BM_Accuracy(benchmark::State &state)
{
    ensureApplication();
    const auto level = TextRecognitionLevel(state.range(0));
    const int size = int(state.range(1));
    TesseractVisionRecognizer recognizer;
    const QStringList families { QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"),
        QStringLiteral("Nimbus Sans") };
    int expected = 0;
    int found = 0;
    for (auto _ : state) {
        quint32 seed = 1;
        for (const QString &family : families) {
            for (const bool dark : { false, true }) {
                QStringList lines;
                const QImage image = screenshot(seed++, false, dark, size, family, &lines);
                const OCRResult result = recognizer.recognizeText(image, level);
                QHash<QString, int> seen;
                for (const QString &word : words(result.fullText))
                    ++seen[word];
                for (const QString &line : lines) {
                    for (const QString &word : words(line)) {
                        ++expected;
                        if (seen.value(word) > 0) {
                            --seen[word];
                            ++found;
                        }
                    }
                }
            }
        }
    }
    state.counters["recall"] = expected ? double(found) / expected : 0;
    state.counters["goal_recall"] = 0.95;
    state.SetLabel(textRecognitionLevelName(level).toStdString() + " " + std::to_string(size) + "px");
}
BENCHMARK(BM_Accuracy)
    ->ArgsProduct(
        { { int(TextRecognitionLevel::accurate), int(TextRecognitionLevel::fast) }, { 10, 12, 14, 18 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
