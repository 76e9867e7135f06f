#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>

namespace tessaly {

// The error of work that stopped because its caller cancelled it.
class CancellationError : public std::runtime_error {
public:
    CancellationError()
        : std::runtime_error("cancelled")
    {
    }
};

// Cooperative cancellation of an asynchronous operation. Copies share one flag: the caller
// keeps a copy and cancels it, the work checks it at the points where stopping is safe.
// Safe to use from any thread.
class CancellationToken {
public:
    CancellationToken()
        : m_flag(std::make_shared<std::atomic<bool>>(false))
    {
    }

    void cancel() const { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }
    // Throws CancellationError once cancelled.
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw CancellationError();
    }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

} // namespace tessaly
