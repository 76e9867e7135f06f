#include "tessaly/Onboarding/ContainerCloudAccount.h"

#include "tessaly/Store/StoreServices.h"

namespace tessaly {

ContainerCloudAccount::ContainerCloudAccount(std::function<CloudAccountStatusSource *()> source)
    : m_source(std::move(source))
{
}

QCoro::Task<CloudAvailability> ContainerCloudAccount::availability()
{
    CloudAccountStatusSource *source = m_source ? m_source() : nullptr;
    if (!source)
        co_return CloudAvailability::notConfigured;
    QCoro::Task<std::optional<CloudAccountStatus>> asking = source->accountStatus(timeout);
    const std::optional<CloudAccountStatus> status = co_await std::move(asking);
    co_return status == CloudAccountStatus::available ? CloudAvailability::available
                                                      : CloudAvailability::unavailable;
}

} // namespace tessaly
