// The initial sync of a library to a new machine, through the embedded cloud container: node A
// (a tessaly-sync-node with its own home) holds N screenshots that never went up; node B is
// empty. Both start at once; timed until B lists all N and A has nothing pending. Beside it, in
// the same run, the floor: `cp` of A's originals and thumbnails to a fresh folder on the same
// disk. Goal: at most 2x the floor.
//
//   bench_sync_initial --benchmark_counters_tabular=true
//   TESSALY_BENCH_INITIAL_SCREENSHOTS=10000 bench_sync_initial ...   (default 300, a quick run)
//
// The screenshots are 1920 x 1080 PNGs drawn like a desktop with text, each its own; A imports
// them before the timing starts, with no cloud running. Counters: sync_s, cp_s, ratio, rows per
// second and the peak resident memory of each node (VmHWM).
#include "bench/BenchApplication.h"
#include "tessaly/CaptureUI/CapturePngEncoder.h"

#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcessEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <numeric>
#include <optional>

using namespace tessaly;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

int screenshotCount()
{
    const int n = qEnvironmentVariableIntValue("TESSALY_BENCH_INITIAL_SCREENSHOTS");
    return n > 0 ? n : 300;
}

// A desktop with a title bar, a sidebar, a panel and lines of "text", each one its own.
QImage screenshotImage(int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 244));
    QPainter painter(&image);
    painter.fillRect(0, 0, width, 40, QColor(226, 226, 230));
    painter.fillRect(0, 40, 320, height - 40, QColor(236, 238, 242));
    painter.fillRect(1200, 140, 640, 420, QColor(255, 255, 255));
    QRandomGenerator random { quint32(seed) };
    painter.setPen(QPen(QColor(32, 32, 36), 2));
    for (int y = 80; y < height - 30; y += 26) {
        int x = y % 3 == 0 ? 24 : 360;
        const int right = x == 24 ? 300 : 1160;
        while (x < right) {
            const int word = 3 + int(random.bounded(8));
            for (int c = 0; c < word && x < right; ++c, x += 10) {
                const int h = 8 + int(random.bounded(8));
                painter.drawLine(x, y + 16 - h, x + int(random.bounded(6)), y + 16);
            }
            x += 10 + int(random.bounded(16));
        }
    }
    return image;
}

bool ok(const std::optional<QJsonObject> &answer)
{
    return answer && answer->value(QStringLiteral("ok")).toBool();
}

// One node as a child process: one JSON command line in, one answer line out.
class Node {
public:
    Node(const QString &home, const QString &container)
    {
        QDir().mkpath(home);
        m_process.setProcessEnvironment(test::tessalyProcessEnvironment(home));
        // Its log would only fill the pipe; TESSALY_BENCH_NODE_LOG keeps it in a file.
        m_process.setStandardErrorFile(qEnvironmentVariableIsSet("TESSALY_BENCH_NODE_LOG")
                ? qEnvironmentVariable("TESSALY_BENCH_NODE_LOG")
                : QProcess::nullDevice(),
            QIODevice::Append);
        m_process.start(QStringLiteral(TESSALY_SYNC_NODE),
            { QStringLiteral("--container"), container, QStringLiteral("--account"), QStringLiteral("alice") });
        // Its first line says it is ready.
        m_ready = ok(next(120'000));
    }
    ~Node()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }
    void post(const char *name, QJsonObject arguments = {})
    {
        arguments.insert(QStringLiteral("cmd"), QString::fromLatin1(name));
        m_process.write(QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n');
    }
    // The next answer; nullopt when the process ended or `timeoutMs` passed.
    std::optional<QJsonObject> next(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_buffer.contains('\n')) {
            if (m_process.state() == QProcess::NotRunning || waited.elapsed() > timeoutMs)
                return std::nullopt;
            m_process.waitForReadyRead(100);
            m_buffer += m_process.readAllStandardOutput();
        }
        const qsizetype end = m_buffer.indexOf('\n');
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return QJsonDocument::fromJson(line).object();
    }
    std::optional<QJsonObject> send(const char *name, QJsonObject arguments = {}, int timeoutMs = 60'000)
    {
        post(name, std::move(arguments));
        return next(timeoutMs);
    }
    // The highest resident memory the process reached, in MiB; -1 when unknown.
    double peakMiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        return -1;
    }
    void quit()
    {
        post("quit");
        if (!m_process.waitForFinished(60'000))
            m_process.kill();
    }

    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    QByteArray m_buffer;
    bool m_ready = false;
};

double copySeconds(const QStringList &folders, const QString &into)
{
    QDir().mkpath(into);
    QElapsedTimer timer;
    timer.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), QStringList { QStringLiteral("-r") } + folders + QStringList { into });
    if (!cp.waitForFinished(3'600'000) || cp.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_InitialSyncToAnEmptyMachine(benchmark::State &state)
{
    bench::application("bench_sync_initial");
    const int n = screenshotCount();
    QTemporaryDir root;
    const QString pictures = root.filePath(QStringLiteral("pictures"));
    const QString container = root.filePath(QStringLiteral("container"));
    const QString homeA = root.filePath(QStringLiteral("a"));
    const QString homeB = root.filePath(QStringLiteral("b"));
    QDir().mkpath(pictures);
    QDir().mkpath(container);
    // The pictures, drawn and encoded on every core.
    std::vector<int> seeds(static_cast<size_t>(n));
    std::iota(seeds.begin(), seeds.end(), 1);
    QtConcurrent::blockingMap(seeds, [&](int seed) {
        const QByteArray png = CapturePngEncoder::encode(screenshotImage(seed), 1);
        QFile file(QStringLiteral("%1/shot-%2.png").arg(pictures).arg(seed, 6, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write(png);
    });
    {
        Node a(homeA, container);
        if (!a.ready()) {
            state.SkipWithError("node A did not start");
            return;
        }
        const std::optional<QJsonObject> imported
            = a.send("import", { { QStringLiteral("folder"), pictures } }, 3'600'000);
        if (!ok(imported) || imported->value(QStringLiteral("imported")).toInt() != n) {
            if (imported)
                fprintf(stderr, "%s\n", QJsonDocument(*imported).toJson(QJsonDocument::Compact).constData());
            state.SkipWithError("node A did not import the pictures");
            return;
        }
        a.quit();
    }
    QDir(pictures).removeRecursively();

    double syncSeconds = 0, peakA = -1, peakB = -1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Node a(homeA, container);
        Node b(homeB, container);
        if (!a.ready() || !b.ready()) {
            state.SkipWithError("a node did not start");
            return;
        }
        a.post("start");
        b.post("start");
        if (!ok(a.next(600'000)) || !ok(b.next(600'000))) {
            state.SkipWithError("a node did not start");
            return;
        }
        // A sends by itself; B is asked to fetch between counts, as pushes may be late.
        bool aDone = false, bDone = false;
        while (!(aDone && bDone) && timer.elapsed() < 3'600'000) {
            if (!aDone) {
                const std::optional<QJsonObject> answer = a.send("state");
                if (!ok(answer)) {
                    state.SkipWithError("node A stopped answering");
                    return;
                }
                aDone = answer->value(QStringLiteral("pendingSaves")).toArray().isEmpty();
            }
            if (!bDone) {
                b.send("fetch", {}, 600'000);
                const std::optional<QJsonObject> counted = b.send("count");
                if (!ok(counted)) {
                    state.SkipWithError("node B stopped answering");
                    return;
                }
                bDone = counted->value(QStringLiteral("rows")).toInteger() >= n;
            }
            // A pause between rounds, so that the asking does not take the machine from the nodes.
            if (!(aDone && bDone))
                QThread::msleep(200);
        }
        syncSeconds = double(timer.nsecsElapsed()) / 1e9;
        peakA = a.peakMiB();
        peakB = b.peakMiB();
        if (!aDone || !bDone) {
            state.SkipWithError("the libraries did not meet within an hour");
            return;
        }
        state.SetIterationTime(syncSeconds);
        a.quit();
        b.quit();
    }
    const QString library = homeA + QStringLiteral("/library/Tessaly");
    const double cpSeconds = copySeconds(
        { library + QStringLiteral("/originals"), library + QStringLiteral("/thumbs") }, root.filePath(QStringLiteral("copy")));
    state.counters["screenshots"] = n;
    state.counters["sync_s"] = syncSeconds;
    state.counters["cp_s"] = cpSeconds;
    state.counters["ratio"] = cpSeconds > 0 ? syncSeconds / cpSeconds : -1;
    state.counters["rows_per_s"] = syncSeconds > 0 ? n / syncSeconds : 0;
    state.counters["peak_a_MiB"] = peakA;
    state.counters["peak_b_MiB"] = peakB;
    state.counters["goal_ratio"] = 2;
}
BENCHMARK(BM_InitialSyncToAnEmptyMachine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
