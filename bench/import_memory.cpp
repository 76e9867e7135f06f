// Peak resident memory of the running program while it imports and indexes a screenshot folder
// at its first start, beside the floor of one worker's text recognition of one image.
//
// BM_ImportAndIndexPeak: the real `tessaly` (a child process, so VmHWM is its own) starts with a
// private HOME whose screenshot folder holds N generated 1920 x 1080 screenshots (a desktop with
// windows, title bars and lines of text, each file different), onboarding done and the library
// limit lifted; it runs until every screenshot is a row with its text recognised, then its VmHWM
// is read. Needs an X display (run under xvfb-run -a); the program gets a session bus of its own
// (dbus-run-session) so that a copy running on the caller's bus cannot take the launch over. Each
// screenshot costs a recognising worker some 6 s of CPU (Tesseract's LSTM on a 1080p page), so
// 2,000 files keep half of an 8-core machine busy for about an hour: set N lower for a quick look.
//   Counters: peak_MiB (goal: under 300 for 2,000 files), floor_MiB, rows, recognised, seconds.
// floor_MiB: this executable run again as a child (--recognition-floor <png>) that decodes one of
// those screenshots and recognises its text once with the program's Tesseract recogniser: the
// least any process that recognises text needs.
//
// The run has no overall deadline: a slow or loaded machine only takes longer. It fails when the
// program makes no progress (no new row, no newly recognised text) for TESSALY_BENCH_IMPORT_MINUTES
// (default 10), and says so apart from a program that ended early (it could not open the display,
// it crashed): its exit and the rows it left are in the error.
// TESSALY_BENCH_IMPORT_FILES sets N (default 2,000). Files go to a temporary folder (see TMPDIR).
// TESSALY_BENCH_PROGRAM names another build of the program to measure (default: the one built
// beside this benchmark).
//   Also: last_progress_s (when the last row or recognition arrived), exit_code.
//
// BM_FirstScanOfManyNames/<n>: the screenshot-folder source's first scan (listing, then reading
// each file and handing it over) of a folder of n names, half of them small screenshots and half
// files with a screenshot's name that are no image, in this process with a 10 ms timer on the
// event loop. Counters: added_MiB (VmHWM above what the process held before, goal: a few MiB, not
// growing with n), max_gap_ms (the longest the event loop went without its timer, goal: under
// 50), max_gap_at (files delivered when the longest gap ended), delivered, seconds.

#include "Core/Clock.h"
#include "Ingestion/ScreenshotFolderSource.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "bench/DesktopPicture.h"
#include "bench/ProcessStatus.h"
#include "bench/ProgramRun.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

using namespace tessaly;

const int fileCount = qEnvironmentVariableIsSet("TESSALY_BENCH_IMPORT_FILES")
    ? qEnvironmentVariableIntValue("TESSALY_BENCH_IMPORT_FILES")
    : 2000;
const int stallMinutes = qEnvironmentVariableIsSet("TESSALY_BENCH_IMPORT_MINUTES")
    ? qEnvironmentVariableIntValue("TESSALY_BENCH_IMPORT_MINUTES")
    : 10;

// The desktop picture with a line that makes each file its own.
void writeScreenshots(const QString &folder, int count)
{
    QDir().mkpath(folder);
    const QImage desktop = bench::desktopPicture(QSize(1920, 1080));
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(22);
    for (int i = 0; i < count; ++i) {
        QImage image = desktop;
        QPainter painter(&image);
        painter.setFont(font);
        painter.fillRect(QRect(0, 0, 1920, 40), QColor(30, 30, 35));
        painter.setPen(Qt::white);
        painter.drawText(QRect(16, 0, 1800, 40), Qt::AlignVCenter,
            QStringLiteral("Terminal - build %1 of the release notes, window %2")
                .arg(i)
                .arg(i * 7919 % 10007));
        painter.end();
        image.save(
            folder + QStringLiteral("/Screenshot from 2026-12-01 %1.png").arg(i, 5, 10, QLatin1Char('0')),
            "PNG");
    }
}

// The floor child: one decode, one recognition, then its own VmHWM on stdout.
int recognitionFloor(const QString &png)
{
    const QImage image(png);
    if (image.isNull())
        return 2;
    TesseractVisionRecognizer recognizer;
    const auto result = recognizer.recognizeText(image, TextRecognitionLevel::accurate);
    std::printf("%.1f %d\n", bench::statusMiB("VmHWM"), int(result.lines.size()));
    return 0;
}

double measureFloor(const QString &png)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--recognition-floor"), png });
    child.waitForFinished(10 * 60 * 1000);
    return QString::fromUtf8(child.readAllStandardOutput()).split(u' ').value(0).toDouble();
}

void BM_ImportAndIndexPeak(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // The program is a tray application on X11: without a display it cannot start at all.
        state.SkipWithError("no X display: run this benchmark under xvfb-run -a");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/Pictures/Screenshots");
        writeScreenshots(folder, fileCount);
        bench::writeProgramSettings(home.path());
        const double floor = measureFloor(folder + QStringLiteral("/Screenshot from 2026-12-01 00000.png"));

        bench::ProgramRun app(bench::programPath(QStringLiteral(TESSALY_EXECUTABLE)), home.path());
        QElapsedTimer timer;
        timer.start();
        if (!app.start()) {
            state.SkipWithError("the program did not start");
            return;
        }
        const QString database = bench::programDatabase(home.path());
        std::pair<int, int> counts { -1, -1 };
        double peak = 0;
        // Fails only when nothing moves for stallMinutes: the time a machine needs is measured,
        // not guessed.
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        qint64 lastProgressMs = 0;
        while (app.running()) {
            const std::pair<int, int> now = bench::libraryCounts(database);
            if (now.first > counts.first || now.second > counts.second) {
                sinceProgress.restart();
                lastProgressMs = timer.elapsed();
            }
            counts = { std::max(counts.first, now.first), std::max(counts.second, now.second) };
            peak = std::max(peak, app.peakMiB());
            if (counts.first >= fileCount && counts.second >= fileCount)
                break;
            if (sinceProgress.hasExpired(qint64(stallMinutes) * 60'000))
                break;
            app.waitFor(1000);
        }
        peak = std::max(peak, app.peakMiB());
        const double seconds = timer.elapsed() / 1000.0;
        const bool endedEarly = !app.running();
        const int exitCode = endedEarly ? app.exitCode() : 0;
        const bool crashed = endedEarly && app.crashed();
        app.end();
        state.counters["peak_MiB"] = peak;
        state.counters["floor_MiB"] = floor;
        state.counters["rows"] = counts.first;
        state.counters["recognised"] = counts.second;
        state.counters["files"] = fileCount;
        state.counters["seconds"] = seconds;
        state.counters["last_progress_s"] = lastProgressMs / 1000.0;
        state.counters["exit_code"] = exitCode;
        if (counts.first >= fileCount && counts.second >= fileCount)
            continue;
        if (endedEarly) {
            const std::string why = QStringLiteral(
                "the program ended after %1 s (%2, exit code %3) with %4 rows, %5 recognised")
                                        .arg(seconds, 0, 'f', 0)
                                        .arg(crashed ? QStringLiteral("crashed") : QStringLiteral("exited"))
                                        .arg(exitCode)
                                        .arg(counts.first)
                                        .arg(counts.second)
                                        .toStdString();
            state.SkipWithError(why.c_str());
        } else {
            const std::string why = QStringLiteral(
                "no progress for %1 minutes: %2 rows, %3 recognised of %4 files after %5 s")
                                        .arg(stallMinutes)
                                        .arg(counts.first)
                                        .arg(counts.second)
                                        .arg(fileCount)
                                        .arg(seconds, 0, 'f', 0)
                                        .toStdString();
            state.SkipWithError(why.c_str());
        }
    }
}
BENCHMARK(BM_ImportAndIndexPeak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void writeManyNames(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QImage image(64, 40, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/Screenshot %1.png").arg(i, 6, 10, QLatin1Char('0'));
        if (i % 2) {
            QFile text(path);
            text.open(QIODevice::WriteOnly);
            text.write("not an image ");
            text.write(QByteArray::number(i));
            continue;
        }
        image.fill(QColor::fromRgb(QRgb(0xff000000u | uint(i * 2654435761u >> 8))));
        image.save(path, "PNG");
    }
}

void BM_FirstScanOfManyNames(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Screenshots");
    writeManyNames(folder, count);
    for (auto _ : state) {
        QSettings settings(dir.path() + QStringLiteral("/scan.ini"), QSettings::IniFormat);
        settings.clear();
        ScreenshotFolderSource source(Clock::system(), settings);
        source.setDefaultFolders({ { folder, false } });
        int delivered = 0;
        bool complete = false;
        ScreenshotFileSource::Callbacks callbacks;
        callbacks.onNew = [&delivered](IngestedScreenshot) -> QCoro::Task<> {
            ++delivered;
            co_return;
        };
        callbacks.onScanComplete = [&complete](bool initial) { complete = complete || initial; };
        source.setCallbacks(std::move(callbacks));

        QElapsedTimer sinceTick;
        qint64 maxGap = 0;
        QTimer tick;
        tick.setInterval(10);
        qint64 gapAtDelivered = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            if (gap > maxGap)
                gapAtDelivered = delivered;
            maxGap = std::max(maxGap, gap);
        });
        const double before = bench::statusMiB("VmRSS");
        bench::resetPeak();
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        tick.start();
        [[maybe_unused]] auto starting = source.start();
        while (!complete)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        tick.stop();
        source.stop();
        state.counters["seconds"] = timer.elapsed() / 1000.0;
        state.counters["added_MiB"] = bench::statusMiB("VmHWM") - before;
        state.counters["max_gap_ms"] = double(maxGap);
        state.counters["delivered"] = delivered;
        state.counters["max_gap_at"] = double(gapAtDelivered); // files delivered when it happened
    }
}
BENCHMARK(BM_FirstScanOfManyNames)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Fonts for the generated screenshots; the floor child needs no more.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--recognition-floor") == 0)
        return recognitionFloor(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
