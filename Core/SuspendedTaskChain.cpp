#include "Core/SuspendedTaskChain.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstddef>
#include <vector>

namespace tessaly {

namespace {

using Promise = QCoro::detail::TaskPromiseBase;
using AwaitingList = std::vector<std::coroutine_handle<>>;

// QCoro keeps a task's awaiting coroutines and its "Task object gone" flag private, because only
// its own final suspend reads them. Naming a private member in an explicit instantiation is
// allowed, which gives us read access to exactly these two without copying QCoro's types.
struct AwaitingMember {
    using type = AwaitingList Promise::*;
    friend type memberOf(AwaitingMember);
};
struct TaskGoneMember {
    using type = std::atomic<bool> Promise::*;
    friend type memberOf(TaskGoneMember);
};
template<class Tag, typename Tag::type Member>
struct ExposeMember {
    friend typename Tag::type memberOf(Tag) { return Member; }
};
template struct ExposeMember<AwaitingMember, &Promise::mAwaitingCoroutines>;
template struct ExposeMember<TaskGoneMember, &Promise::mDestroyHandle>;

// Every QCoro::Task<T> promise is a TaskPromise<T> whose first and only base is TaskPromiseBase,
// and the compilers we build with place the promise right after the frame's two function
// pointers, aligned for the promise: for every T aligned to at most two pointers that is the
// same place as for Task<void>.
static_assert(alignof(QCoro::detail::TaskPromise<void>) <= 2 * sizeof(void *));
static_assert(alignof(QCoro::detail::TaskPromise<std::max_align_t>) <= 2 * sizeof(void *));

Promise &promiseOf(std::coroutine_handle<> frame)
{
    return std::coroutine_handle<QCoro::detail::TaskPromise<void>>::from_address(frame.address()).promise();
}

// Deep enough for any chain of calls this code base makes; a longer walk means the leaf does not
// belong to the root's chain.
constexpr std::size_t maximumDepth = 512;

} // namespace

bool destroySuspendedTaskChain(std::coroutine_handle<> root, std::coroutine_handle<> leaf)
{
    if (!root || !leaf)
        return false;
    std::vector<std::coroutine_handle<>> chain { leaf };
    while (chain.back() != root) {
        if (chain.size() > maximumDepth)
            return false;
        const AwaitingList &awaiting = promiseOf(chain.back()).*memberOf(AwaitingMember {});
        if (awaiting.size() != 1)
            return false;
        chain.push_back(awaiting.front());
    }
    for (auto frame = chain.rbegin(); frame != chain.rend(); ++frame) {
        Promise &promise = promiseOf(*frame);
        if (!(promise.*memberOf(TaskGoneMember {})).load(std::memory_order_acquire)) {
            // Owned by a Task object elsewhere: its owner frees it, and when it finishes it must
            // not resume the awaiter destroyed above it.
            (promise.*memberOf(AwaitingMember {})).clear();
            return false;
        }
        frame->destroy();
    }
    return true;
}

} // namespace tessaly
