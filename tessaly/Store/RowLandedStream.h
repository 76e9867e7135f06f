#pragma once

#include "Core/ThreadContext.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace tessaly {

// A stream of empty signals with one consumer, buffering only the newest unconsumed signal: any
// number of yields while the consumer is busy collapse into one. The consumer awaits next(),
// which answers true for a signal and false once the stream has finished. The consumer is
// resumed from its thread's event loop, never inside yield() or finish(), so producers never run
// the consumer's work inline.
//
// One thread only (the thread that awaits it).
class RowLandedStream {
public:
    void yield()
    {
        if (m_finished)
            return;
        m_pending = true;
        wake();
    }
    void finish()
    {
        m_finished = true;
        wake();
    }
    bool isFinished() const { return m_finished; }

    struct Next {
        RowLandedStream &stream;
        bool await_ready() const noexcept { return stream.m_finished || stream.m_pending; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            stream.m_waiting = awaiting;
            stream.m_thread = ThreadContext::currentHandle();
        }
        bool await_resume() const noexcept
        {
            if (stream.m_finished)
                return false;
            stream.m_pending = false;
            return true;
        }
    };
    // The stream must outlive the await (the consumer keeps a shared_ptr to it).
    Next next() { return Next { *this }; }

private:
    void wake()
    {
        if (!m_waiting)
            return;
        std::coroutine_handle<> waiting = std::exchange(m_waiting, {});
        m_thread.post([waiting] { waiting.resume(); });
    }

    bool m_pending = false;
    bool m_finished = false;
    std::coroutine_handle<> m_waiting;
    ThreadContext::Handle m_thread;
};

} // namespace tessaly
