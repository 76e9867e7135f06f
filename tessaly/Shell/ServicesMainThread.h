#pragma once

#include "Core/ThreadContext.h"

#include <functional>
#include <memory>

namespace tessaly {

// The main thread as the sync engine's callbacks reach it: work that arrives after the services
// stopped is dropped, since the models and views it would update may be gone by then.
struct ServicesMainThread {
    ThreadContext::Handle handle;
    std::weak_ptr<void> live;

    void post(std::function<void()> job) const
    {
        handle.post([live = live, job = std::move(job)] {
            if (!live.expired())
                job();
        });
    }
};

} // namespace tessaly
