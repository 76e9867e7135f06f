#pragma once

#include "Core/CancellationToken.h"
#include "Core/Clock.h"
#include "Core/SerialExecutor.h"
#include "Platform/LanguageModel/LanguageModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// The one road to the language model: at most one model request runs at a time in the whole
// process, because a local model serves one request well and several badly. Later requests
// wait first-in-first-out in one of two queues, and the high-priority queue is always served
// first. Waiting has no time limit and is not cut short by cancellation: a cancelled caller
// takes its turn, gives the gate back at once and fails with CancellationError.
//
// The gate also keeps at most one prewarmed session, which the next request with the same
// instructions (and no tools) takes over when it comes within five seconds of the prewarm.
//
// An actor: its state lives on its own executor. The operations run on the caller's thread.
class LanguageModelGate {
public:
    static constexpr std::chrono::milliseconds prewarmLifetime { 5000 };

    struct SessionRequest {
        std::optional<QString> instructions;
        LanguageModel *model = nullptr;
        LanguageModelUseCase useCase = LanguageModelUseCase::general;
        std::vector<LanguageModelTool> tools;
        bool highPriority = false;
        CancellationToken cancellation;
    };

    using MakeStream = std::function<std::unique_ptr<LanguageModelResponseStream>(LanguageModelSession &)>;
    using Transform = std::function<std::optional<QString>(const QJsonObject &)>;
    using OnPartial = std::function<void(const QString &)>;

    explicit LanguageModelGate(Clock &clock);
    ~LanguageModelGate();

    LanguageModelGate(const LanguageModelGate &) = delete;
    LanguageModelGate &operator=(const LanguageModelGate &) = delete;

    // The process-wide gate on the system clock, made on first use and never destroyed.
    static LanguageModelGate &shared();

    // Runs operation with a session while holding the gate and returns its value. The session
    // is dropped and the gate given back before the value or the error reaches the caller.
    template<class T>
    QCoro::Task<T> withSession(
        SessionRequest request, std::function<QCoro::Task<T>(LanguageModelSession &)> operation)
    {
        co_await acquire(request.highPriority);
        std::exception_ptr failure;
        std::optional<T> value;
        try {
            request.cancellation.throwIfCancelled();
            auto sessionTask
                = sessionFor(request.instructions, *request.model, request.useCase, request.tools);
            std::unique_ptr<LanguageModelSession> session = co_await std::move(sessionTask);
            auto task = operation(*session);
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        co_await release();
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*value);
    }

    // Reads one streamed answer while holding the gate (always in the normal queue): each
    // snapshot goes through transform, and every text it gives is passed to onPartial. Returns
    // the last such text, or absent when there was none. Cancellation is checked on taking the
    // gate and after every snapshot.
    QCoro::Task<std::optional<QString>> withResponseStream(std::optional<QString> instructions,
        LanguageModel &model, MakeStream makeStream, Transform transform, OnPartial onPartial,
        CancellationToken cancellation = {});

    // Prepares a session ahead of a request, replacing any earlier one; does not wait for the
    // gate and never fails.
    QCoro::Task<> prewarm(
        std::optional<QString> instructions, LanguageModel &model, std::optional<QString> promptPrefix);

    // For tests and diagnostics.
    QCoro::Task<bool> isBusy();
    QCoro::Task<bool> hasPrewarmedSession();

private:
    struct Waiter;

    QCoro::Task<> acquire(bool highPriority);
    QCoro::Task<> release();
    void releaseNow();
    QCoro::Task<std::unique_ptr<LanguageModelSession>> sessionFor(const std::optional<QString> &instructions,
        LanguageModel &model, LanguageModelUseCase useCase, const std::vector<LanguageModelTool> &tools);
    std::unique_ptr<LanguageModelSession> takePrewarmedSession(const std::optional<QString> &instructions);
    void clearPrewarmedSessionIfStale(const QDateTime &createdAt);
    void clearPrewarmedSession();

    Clock &m_clock;
    bool m_isBusy = false;
    std::unique_ptr<LanguageModelSession> m_prewarmedSession;
    std::optional<QString> m_prewarmedInstructions;
    std::optional<QDateTime> m_prewarmedAt;
    Clock::Handle m_prewarmClearTask;
    std::deque<std::coroutine_handle<>> m_highPriorityWaiters;
    std::deque<std::coroutine_handle<>> m_waiters;
    SerialExecutor m_executor { QStringLiteral("FoundationModelsGate") }; // last: destroyed first
};

} // namespace tessaly
