#include "tessaly/Shell/AppServices.h"

#include "Core/Logging.h"
#include "tessaly/FileStore/FileStore.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

namespace {

// Which came first: the end of the file store's background work, or the limit. Main thread only.
struct BackgroundWorkWait {
    QPromise<void> settled;
    bool done = false;
    bool timedOut = false;

    void settle(bool byLimit)
    {
        if (done)
            return;
        done = true;
        timedOut = byLimit;
        settled.finish();
    }
};

// Waits until the file store has no tracked work left; work that what was pending started in
// turn is waited for too. Touches the file store only while the wait is undecided: once the
// limit has passed, the store may go.
QCoro::Task<> untilNoBackgroundWork(FileStore *fileStore, std::shared_ptr<BackgroundWorkWait> wait)
{
    while (!wait->done && fileStore->hasBackgroundWork()) {
        QCoro::Task<> round = fileStore->waitForBackgroundWork();
        co_await std::move(round);
    }
    wait->settle(false);
}

} // namespace

QCoro::Task<> AppServices::stopAfterBackgroundWork(std::function<void()> beforeStop)
{
    QPointer<AppServices> self(this);
    FileStore *fileStore = m_deps.fileStore ? m_deps.fileStore : &FileStore::shared();
    if (fileStore->hasBackgroundWork()) {
        auto wait = std::make_shared<BackgroundWorkWait>();
        wait->settled.start();
        const QFuture<void> settled = wait->settled.future();
        Clock::Handle notice = m_clock->scheduleAfter(backgroundWorkNotice, this,
            [] { qCInfo(lcLaunch) << "stop: still waiting for the file store's background work"; });
        Clock::Handle limit
            = m_clock->scheduleAfter(backgroundWorkLimit, this, [wait] { wait->settle(true); });
        // Runs to its end on its own; the outcome arrives through `settled`.
        [[maybe_unused]] QCoro::Task<> waiting = untilNoBackgroundWork(fileStore, wait);
        co_await settled;
        if (!self)
            co_return;
        notice.cancel();
        limit.cancel();
        if (wait->timedOut)
            qCWarning(lcLaunch).noquote() << QStringLiteral(
                "stop: the file store's background work did not end within %1 s; stopping without it")
                                                 .arg(backgroundWorkLimit.count());
    }
    if (beforeStop)
        beforeStop();
    stop();
}

} // namespace tessaly
