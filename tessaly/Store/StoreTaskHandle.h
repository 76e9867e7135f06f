#pragma once

#include <memory>

namespace tessaly {

// The handle of a task the library store started: the task checks isCancelled() after each
// await and ends without effect once its handle was cancelled. Copies share the flag, so the
// task keeps a copy and the store keeps another in the field that names the task.
class StoreTaskHandle {
public:
    StoreTaskHandle() = default;
    static StoreTaskHandle make() { return StoreTaskHandle(std::make_shared<bool>(false)); }

    // A handle that is set (the field holds a task).
    explicit operator bool() const { return bool(m_cancelled); }
    void cancel() const
    {
        if (m_cancelled)
            *m_cancelled = true;
    }
    bool isCancelled() const { return !m_cancelled || *m_cancelled; }
    // Cancels and forgets.
    void reset()
    {
        cancel();
        m_cancelled.reset();
    }
    // True when both handles name the same task.
    bool isSameTask(const StoreTaskHandle &other) const { return m_cancelled == other.m_cancelled; }

private:
    explicit StoreTaskHandle(std::shared_ptr<bool> flag)
        : m_cancelled(std::move(flag))
    {
    }
    std::shared_ptr<bool> m_cancelled;
};

} // namespace tessaly
