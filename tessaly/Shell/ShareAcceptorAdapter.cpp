/*
 * Checks that a cloud and its description of the share are present, then awaits a ShareAcceptor
 * kept in the coroutine's frame.
 */
#include "tessaly/Shell/ShareAcceptorAdapter.h"

#include "Platform/Cloud/CloudError.h"
#include "Sharing/ShareAcceptor.h"
#include "Sharing/ShareManager.h"

namespace tessaly {

ShareAcceptorAdapter::ShareAcceptorAdapter(std::function<CloudService *()> cloud, Clock &clock)
    : m_cloud(std::move(cloud))
    , m_clock(clock)
{
}

QCoro::Task<> ShareAcceptorAdapter::accept(ShareMetadata metadata, std::function<void()> onStarted)
{
    // Asked anew for each acceptance, so a cloud configured after construction is picked up.
    CloudService *cloud = m_cloud ? m_cloud() : nullptr;
    if (!cloud)
        throw AcceptError(AcceptError::Kind::notConfigured);
    // Only a share the cloud described can be accepted.
    if (!metadata.cloud)
        throw CloudError(int64_t(CloudErrorCode::invalidArguments));
    ShareAcceptor acceptor(cloud, m_clock);
    std::exception_ptr failure;
    try {
        QCoro::Task<> accepting = acceptor.accept(*metadata.cloud, std::move(onStarted));
        co_await accepting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const CloudError &error) {
        // Rebuilt from the code alone. An exception of another type is not caught by this handler
        // and reaches the caller unchanged.
        throw CloudError(error.code);
    }
}

} // namespace tessaly
