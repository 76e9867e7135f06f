// The shell's stop waits for the file store's background work (trimmed files' deletes,
// hi-thumbnail writes) before it releases the store, without blocking the event loop, and gives up
// after its limit with a log line.

#include "ShellTestSupport.h"

#include <QCoro/QCoroFuture>
#include <QMutex>
#include <QPromise>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// A gate the test opens; background work awaits it on the main thread.
struct TestGate {
    QPromise<void> promise;
    TestGate() { promise.start(); }
    void open() { promise.finish(); }
    QFuture<void> future() { return promise.future(); }
};

// Records the launch category's messages while it lives.
class LaunchLogCapture {
public:
    LaunchLogCapture() { s_previous = qInstallMessageHandler(&LaunchLogCapture::handle); }
    ~LaunchLogCapture() { qInstallMessageHandler(s_previous); }
    static QStringList texts()
    {
        QMutexLocker lock(&s_mutex);
        return s_texts;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && QLatin1String(context.category) == QLatin1String("halvrn7.tessaly.launch")) {
            QMutexLocker lock(&s_mutex);
            s_texts << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_texts;
};

// Background work of two steps, each held at a gate: the first step, once through, hands the
// file store a second piece of work (as an ingest hands over its hi-thumbnail write).
struct GatedWork {
    TestGate first;
    TestGate second;
    QStringList steps; // each step, with whether the store was still there
    AppServices *services = nullptr;

    void record(const char *step)
    {
        steps << QStringLiteral("%1:%2").arg(QLatin1String(step), services->store() ? u"store" : u"released");
    }
};

QCoro::Task<> secondStep(GatedWork *work)
{
    QFuture<void> gate = work->second.future();
    co_await gate;
    work->record("second");
}

QCoro::Task<> firstStep(GatedWork *work, FileStore *fileStore)
{
    QFuture<void> gate = work->first.future();
    co_await gate;
    work->record("first");
    fileStore->trackBackgroundWork(secondStep(work));
}

struct ShutdownFixture {
    ShutdownFixture()
    {
        AppServices::Dependencies d = f.dependencies();
        d.fileStore = fileStore.get();
        f.services = std::make_unique<AppServices>(std::move(d));
        wait(f.services->start(nullptr));
        work.services = f.services.get();
    }
    ~ShutdownFixture()
    {
        // Whatever was left gated ends before the file store goes, and the services before it.
        work.first.open();
        work.second.open();
        if (fileStore)
            processEventsUntil([&] { return !fileStore->hasBackgroundWork(); });
        f.services.reset();
    }

    QTemporaryDir files;
    std::unique_ptr<FileStore> fileStore = std::make_unique<FileStore>(
        files.filePath(QStringLiteral("thumbs")), files.filePath(QStringLiteral("originals")));
    ShellFixture f;
    GatedWork work;
};

} // namespace

TEST(ShellShutdown, StopWaitsForTheFileStoresBackgroundWorkAndWhatItStartsBeforeTheStoreGoes)
{
    ShutdownFixture s;
    ASSERT_NE(s.f.services->store(), nullptr);
    s.fileStore->trackBackgroundWork(firstStep(&s.work, s.fileStore.get()));

    QCoro::Task<> stopping = s.f.services->stopAfterBackgroundWork();
    drainEvents();
    EXPECT_FALSE(stopping.isReady());
    EXPECT_NE(s.f.services->store(), nullptr) << "the store went while background work was pending";

    s.work.first.open();
    ASSERT_TRUE(processEventsUntil([&] { return !s.work.steps.isEmpty(); }));
    drainEvents();
    EXPECT_FALSE(stopping.isReady()) << "the work the first step handed over was not waited for";

    s.work.second.open();
    wait(stopping);
    EXPECT_EQ(s.work.steps, (QStringList { QStringLiteral("first:store"), QStringLiteral("second:store") }));
    EXPECT_EQ(s.f.services->store(), nullptr);
    EXPECT_EQ(s.f.services->database(), nullptr);

    // The services and then the file store can go now: nothing of its work is left to run.
    EXPECT_FALSE(s.fileStore->hasBackgroundWork());
    s.f.services.reset();
    s.fileStore.reset();
    drainEvents();
    EXPECT_EQ(s.work.steps.size(), 2);
}

TEST(ShellShutdown, StopWithoutBackgroundWorkIsImmediate)
{
    ShutdownFixture s;
    QCoro::Task<> stopping = s.f.services->stopAfterBackgroundWork();
    EXPECT_TRUE(stopping.isReady());
    EXPECT_EQ(s.f.services->store(), nullptr);
}

TEST(ShellShutdown, WorkThatNeverEndsIsLoggedAndStopGoesOnAfterTheLimit)
{
    LaunchLogCapture log;
    ShutdownFixture s;
    s.fileStore->trackBackgroundWork(firstStep(&s.work, s.fileStore.get()));

    QCoro::Task<> stopping = s.f.services->stopAfterBackgroundWork();
    s.f.clock.advance(AppServices::backgroundWorkNotice);
    drainEvents();
    EXPECT_FALSE(stopping.isReady());
    EXPECT_TRUE(log.texts().contains(QStringLiteral("stop: still waiting for the file store's background work")))
        << log.texts().join(u'\n').toStdString();
    EXPECT_NE(s.f.services->store(), nullptr);

    s.f.clock.advance(AppServices::backgroundWorkLimit - AppServices::backgroundWorkNotice);
    wait(stopping);
    EXPECT_EQ(s.f.services->store(), nullptr);
    EXPECT_TRUE(log.texts().contains(QStringLiteral(
        "stop: the file store's background work did not end within 10 s; stopping without it")))
        << log.texts().join(u'\n').toStdString();
}
