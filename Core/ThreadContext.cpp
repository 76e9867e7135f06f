#include "Core/ThreadContext.h"

#include <QCoreApplication>
#include <QEvent>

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
    std::unique_ptr<ThreadContext::Job> job;
};

} // namespace

struct ThreadContext::Handle::Anchor {
    std::mutex mutex;
    ThreadContext *object = nullptr;
};

namespace {

struct CurrentContext {
    std::shared_ptr<ThreadContext::Handle::Anchor> anchor;
    ~CurrentContext()
    {
        if (!anchor)
            return;
        ThreadContext *object;
        {
            std::lock_guard lock(anchor->mutex);
            object = std::exchange(anchor->object, nullptr);
        }
        delete object;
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
    QCoreApplication::postEvent(this, new JobEvent(std::move(job)));
}

ThreadContext *ThreadContext::current()
{
    if (!t_current.anchor) {
        t_current.anchor = std::make_shared<Handle::Anchor>();
        t_current.anchor->object = new ThreadContext;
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
    if (event->type() != jobEventType())
        return QObject::event(event);
    auto job = std::move(static_cast<JobEvent *>(event)->job);
    job->run();
    return true;
}

} // namespace tessaly
