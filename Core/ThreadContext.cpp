#include "Core/ThreadContext.h"

#include "Core/HappensBefore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <mutex>
#include <utility>

namespace tessaly {

namespace {

QEvent::Type jobEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class JobEvent final : public QEvent {
public:
    explicit JobEvent(std::unique_ptr<ThreadContext::Job> job)
        : QEvent(jobEventType())
        , job(std::move(job))
    {
    }
    // Also reached without delivery: Qt deletes the events still pending for a receiver that
    // goes, or for a thread whose data it cleans up, on whichever thread does that.
    ~JobEvent() override { handedOver(this); }
    std::unique_ptr<ThreadContext::Job> job;
};

} // namespace

struct ThreadContext::Handle::Anchor {
    std::mutex mutex;
    ThreadContext *object = nullptr;
};

namespace {

// Ends posting to a thread's context and destroys it (with the jobs still queued); on that
// thread.
void retire(ThreadContext::Handle::Anchor &anchor)
{
    ThreadContext *object;
    {
        std::lock_guard lock(anchor.mutex);
        object = std::exchange(anchor.object, nullptr);
    }
    delete object;
}

struct CurrentContext {
    std::shared_ptr<ThreadContext::Handle::Anchor> anchor;
    ~CurrentContext()
    {
        if (anchor)
            retire(*anchor);
    }
};

thread_local CurrentContext t_current;

} // namespace

bool ThreadContext::Handle::post(std::unique_ptr<Job> job) const
{
    if (!m_anchor)
        return false;
    std::lock_guard lock(m_anchor->mutex);
    if (!m_anchor->object)
        return false;
    m_anchor->object->post(std::move(job));
    return true;
}

bool ThreadContext::Handle::isValid() const
{
    if (!m_anchor)
        return false;
    std::lock_guard lock(m_anchor->mutex);
    return m_anchor->object != nullptr;
}

ThreadContext::ThreadContext(QObject *parent)
    : QObject(parent)
{
}

void ThreadContext::post(std::unique_ptr<Job> job)
{
    // Posted events to one receiver are delivered in order; Qt deletes the ones still pending
    // when the receiver is destroyed, which destroys the job unrun.
    auto *event = new JobEvent(std::move(job));
    handingOver(event);
    QCoreApplication::postEvent(this, event);
}

ThreadContext *ThreadContext::current()
{
    // The anchor's object changes only on this thread, so reading it here needs no lock.
    if (!t_current.anchor || !t_current.anchor->object) {
        auto anchor = std::make_shared<Handle::Anchor>();
        anchor->object = new ThreadContext;
        t_current.anchor = anchor;
        // A QThread's context ends when the thread finishes, before QThread::wait() returns,
        // rather than with its thread-local storage later: whoever joined the thread can rely
        // on posts to it failing (and on their jobs being destroyed) from then on.
        const QCoreApplication *app = QCoreApplication::instance();
        if (QThread *thread = QThread::currentThread(); thread && (!app || thread != app->thread()))
            QObject::connect(thread, &QThread::finished, [weak = std::weak_ptr(anchor)] {
                if (auto locked = weak.lock())
                    retire(*locked);
            });
    }
    return t_current.anchor->object;
}

ThreadContext::Handle ThreadContext::currentHandle()
{
    current();
    return Handle(t_current.anchor);
}

bool ThreadContext::event(QEvent *event)
{
    // Before the event is looked at at all: its type, too, was written by the poster.
    handedOver(event);
    if (event->type() != jobEventType())
        return QObject::event(event);
    auto job = std::move(static_cast<JobEvent *>(event)->job);
    job->run();
    return true;
}

} // namespace tessaly
