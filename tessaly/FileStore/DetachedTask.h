#pragma once

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrent>

#include <utility>

namespace tessaly {

// The priorities of work handed to the global thread pool: a queued item of a higher priority
// starts before one of a lower priority.
enum class TaskPriority { background = -1, utility = 0, userInitiated = 1 };

// Runs f on the global thread pool at the priority; co_await the returned future to resume on the
// awaiting thread with f's result. The work does not observe the awaiter's cancellation.
template<class F>
auto runDetached(TaskPriority priority, F f)
{
    return QtConcurrent::task(std::move(f)).withPriority(int(priority)).spawn();
}

} // namespace tessaly
