/*
 * Serializes model requests through a busy flag and two queues of suspended coroutines, all
 * touched only on the gate's executor. A request acquires the gate, gets a session from
 * sessionFor, does its work and releases; release either clears the flag or passes the gate
 * straight to the next waiter. Beside this, prewarm stores one session with its instructions and
 * creation time, which sessionFor may hand out and a timer clears.
 */
#include "Intelligence/LanguageModelGate.h"

#include <QMetaObject>

namespace tessaly {

// Suspends an acquiring caller in one of the queues until release() hands it the gate.
struct LanguageModelGate::Waiter {
    std::deque<std::coroutine_handle<>> &queue;

    // Never ready: acquire has already seen the gate busy, on the same executor that runs release,
    // so no release can slip in between the check and the queueing.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { queue.push_back(handle); }
    void await_resume() const noexcept { }
};

LanguageModelGate::LanguageModelGate(Clock &clock)
    : m_clock(clock)
{
}

LanguageModelGate::~LanguageModelGate()
{
    m_prewarmClearTask.cancel();
}

LanguageModelGate &LanguageModelGate::shared()
{
    // Never destroyed: requests may still be finishing while the process exits.
    static auto *gate = new LanguageModelGate(Clock::system());
    return *gate;
}

QCoro::Task<> LanguageModelGate::acquire(bool highPriority)
{
    return m_executor.run([this, highPriority]() -> QCoro::Task<> {
        // Test and set happen without a suspension between them, so two callers cannot both find
        // the gate free.
        if (!m_isBusy) {
            m_isBusy = true;
            co_return;
        }
        co_await Waiter { highPriority ? m_highPriorityWaiters : m_waiters };
        // Handed over by release() with the gate still marked busy.
        m_isBusy = true;
    });
}

QCoro::Task<> LanguageModelGate::release()
{
    return m_executor.run([this] { releaseNow(); });
}

void LanguageModelGate::releaseNow()
{
    // With a normal waiter A queued first and a high-priority waiter B after it, B is resumed now
    // and A at the next release, unless another high-priority waiter has arrived by then.
    std::deque<std::coroutine_handle<>> *queue = !m_highPriorityWaiters.empty() ? &m_highPriorityWaiters
        : !m_waiters.empty()                                                    ? &m_waiters
                                                                                : nullptr;
    if (!queue) {
        m_isBusy = false;
        return;
    }
    // The gate stays busy, so a newcomer between now and the resumption joins a queue.
    const std::coroutine_handle<> next = queue->front();
    // Removed before the resumption is posted, so a handle is resumed only once.
    queue->pop_front();
    // Queued so that the waiter continues on the executor's thread after this function has
    // returned, not nested inside it.
    QMetaObject::invokeMethod(
        m_executor.context(), [next] { next.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<std::unique_ptr<LanguageModelSession>> LanguageModelGate::sessionFor(
    const std::optional<QString> &instructions, LanguageModel &model, LanguageModelUseCase useCase,
    const std::vector<LanguageModelTool> &tools)
{
    const LanguageModelSessionOptions options { useCase, tools, instructions };
    // Prewarmed sessions are made without tools, so a request with tools needs a session of its
    // own.
    if (tools.empty()) {
        // The prewarmed state belongs to the executor, while this coroutine runs on the caller's
        // thread.
        auto take = m_executor.run([this, instructions] { return takePrewarmedSession(instructions); });
        std::unique_ptr<LanguageModelSession> prewarmed = co_await std::move(take);
        if (prewarmed)
            co_return prewarmed;
    }
    co_return model.makeSession(options);
}

std::unique_ptr<LanguageModelSession> LanguageModelGate::takePrewarmedSession(
    const std::optional<QString> &instructions)
{
    // Both sides are optionals: absent instructions match only absent ones, not an empty string.
    if (!m_prewarmedSession || m_prewarmedInstructions != instructions || !m_prewarmedAt)
        return nullptr;
    // A negative age (the wall clock went back) counts as fresh.
    const qint64 ageMs = m_prewarmedAt->msecsTo(m_clock.now());
    // An age of exactly 5000 ms is still accepted; 5001 ms is not.
    if (ageMs > prewarmLifetime.count())
        return nullptr; // left for its clear timer
    m_prewarmClearTask.cancel();
    m_prewarmClearTask = {};
    std::unique_ptr<LanguageModelSession> session = std::move(m_prewarmedSession);
    // The session has already been moved out, so this resets the instructions and time that went
    // with it.
    clearPrewarmedSession();
    return session;
}

void LanguageModelGate::clearPrewarmedSessionIfStale(const QDateTime &createdAt)
{
    // Taken meanwhile, or replaced by a later prewarm: not this timer's session any more.
    if (m_prewarmedAt && *m_prewarmedAt == createdAt)
        clearPrewarmedSession();
}

void LanguageModelGate::clearPrewarmedSession()
{
    m_prewarmedSession.reset();
    m_prewarmedInstructions.reset();
    m_prewarmedAt.reset();
}

QCoro::Task<std::optional<QString>> LanguageModelGate::withResponseStream(std::optional<QString> instructions,
    LanguageModel &model, MakeStream makeStream, Transform transform, OnPartial onPartial,
    CancellationToken cancellation)
{
    // Stays outside the try, so that the release below only ever follows a completed acquire.
    co_await acquire(false);
    std::exception_ptr failure;
    std::optional<QString> latest;
    try {
        // The wait for the gate may have been long; a caller cancelled meanwhile stops here,
        // before a session is taken or made.
        cancellation.throwIfCancelled();
        auto sessionTask = sessionFor(instructions, model, LanguageModelUseCase::general, {});
        std::unique_ptr<LanguageModelSession> session = co_await std::move(sessionTask);
        std::unique_ptr<LanguageModelResponseStream> stream = makeStream(*session);
        while (true) {
            auto next = stream->next();
            std::optional<QJsonObject> snapshot = co_await std::move(next);
            if (!snapshot)
                break;
            // A snapshot that arrives after cancellation is dropped before transform and onPartial
            // see it.
            cancellation.throwIfCancelled();
            // A snapshot without text leaves latest alone: texts "A", none, "AB", none call
            // onPartial twice and return "AB".
            if (std::optional<QString> text = transform(*snapshot)) {
                onPartial(*text);
                latest = std::move(text);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A catch block cannot contain co_await, so the error is kept and rethrown after the release.
    // The stream and session are already destroyed here, as they live inside the try, so the next
    // holder does not overlap with them.
    co_await release();
    if (failure)
        std::rethrow_exception(failure);
    co_return latest;
}

QCoro::Task<> LanguageModelGate::prewarm(
    std::optional<QString> instructions, LanguageModel &model, std::optional<QString> promptPrefix)
{
    // The model is captured by reference and must live until this task has run; the strings are
    // copied.
    return m_executor.run([this, instructions, &model, promptPrefix] {
        std::unique_ptr<LanguageModelSession> session
            = model.makeSession({ LanguageModelUseCase::general, {}, instructions });
        session->prewarm(promptPrefix);
        m_prewarmedSession = std::move(session);
        m_prewarmedInstructions = instructions;
        // Stored and given to the timer as the same value, because the timer recognises its
        // session by this time.
        const QDateTime createdAt = m_clock.now();
        m_prewarmedAt = createdAt;
        // Drops the timer of the session just replaced; its time check would also keep it from
        // clearing a session with a different creation time.
        m_prewarmClearTask.cancel();
        // The executor's context goes with the gate, so a timer never outlives it.
        m_prewarmClearTask = m_clock.scheduleAfter(prewarmLifetime, m_executor.context(),
            [this, createdAt] { clearPrewarmedSessionIfStale(createdAt); });
    });
}

QCoro::Task<bool> LanguageModelGate::isBusy()
{
    return m_executor.run([this] { return m_isBusy; });
}

QCoro::Task<bool> LanguageModelGate::hasPrewarmedSession()
{
    return m_executor.run([this] { return m_prewarmedSession != nullptr; });
}

} // namespace tessaly
