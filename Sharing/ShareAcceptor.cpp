/*
 * Sends one share acceptance to the cloud and races it against a time limit on the given clock.
 * The outcome has three forms: an empty answer means the limit passed, a failed result carries the
 * cloud's error, and a good one simply lets the coroutine finish. Failures reach the caller as
 * exceptions.
 */
#include "Sharing/ShareAcceptor.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Clock.h"
#include "Platform/Cloud/CloudService.h"
#include "Sharing/ShareManager.h"

#include <optional>

namespace tessaly {

const char *ShareAcceptor::AcceptError::what() const noexcept
{
    return kind == Kind::stalled ? "share acceptance stalled" : "share acceptance: no cloud configured";
}

ShareAcceptor::ShareAcceptor(CloudService *container, Clock &clock)
    : m_container(container)
    , m_clock(clock)
{
}

QCoro::Task<> ShareAcceptor::accept(CloudShareMetadata metadata, std::function<void()> onOperationStart)
{
    if (!m_container)
        throw AcceptError(AcceptError::Kind::notConfigured);
    using Answer = std::optional<CloudResult<CloudShare>>;
    // The operation holds a guarded pointer, so a service destroyed before it starts gives a
    // cancelled result, and onOperationStart is not called.
    QPointer<CloudService> container(m_container);
    std::function<QCoro::Task<Answer>()> operation
        = [container, metadata, onOperationStart]() -> QCoro::Task<Answer> {
        if (!container)
            co_return Answer(CloudResult<CloudShare>(CloudError::make(CloudErrorCode::operationCancelled)));
        if (onOperationStart)
            onOperationStart();
        QCoro::Task<CloudResult<CloudShare>> accepting = container->acceptShare(metadata);
        CloudResult<CloudShare> accepted = co_await accepting;
        co_return Answer(std::move(accepted));
    };
    // Whichever comes first: the answer, or the stall limit (a late answer is then dropped).
    QCoro::Task<Answer> racing
        = CloudConfig::firstResult<Answer>(m_clock, stallLimit, std::nullopt, operation);
    // The operation always fills its answer, even on failure, so an empty one can only stand for
    // the limit.
    const Answer answer = co_await racing;
    if (!answer)
        throw AcceptError(AcceptError::Kind::stalled);
    if (!answer->ok())
        throw ShareManager::CloudFailure(answer->error());
}

} // namespace tessaly
