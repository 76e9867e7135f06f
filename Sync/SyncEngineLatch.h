#pragma once

#include "Core/SerialExecutor.h"
#include "Core/ThreadContext.h"
#include "Sync/SyncEngine.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// A completion that any number of tasks on the engine's actor await, each resumed once it is
// opened (a QCoro task can be awaited only once, and a start or the configuration is joined by
// several). Opened, awaited and read on the actor's thread only, so it needs no lock.
struct SyncEngine::Latch {
    // The generation of the start it stands for (a start's latch only).
    std::optional<int> generation;
    bool open = false;
    std::vector<std::pair<std::shared_ptr<SerialExecutor::ItemLife>, std::coroutine_handle<>>> waiters;

    // Resumes every waiter from the event loop, never inside the opener's stack.
    void openNow()
    {
        open = true;
        for (auto &[item, handle] : std::exchange(waiters, {}))
            ThreadContext::current()->post([item, handle] { SerialExecutor::resumeItem(item, handle); });
    }

    // Holds the latch by plain pointer (the awaiting frame keeps it alive): g++ 12 destroys a
    // temporary awaiter twice, which a member with a destructor would not survive.
    struct Awaiter {
        Latch *latch;
        bool await_ready() const noexcept { return latch->open; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            auto item = SerialExecutor::currentItem();
            if (item)
                item->park(awaiting);
            latch->waiters.emplace_back(std::move(item), awaiting);
        }
        void await_resume() const noexcept { }
    };
    static Awaiter wait(const std::shared_ptr<Latch> &latch) { return Awaiter { latch.get() }; }
};

} // namespace tessaly
