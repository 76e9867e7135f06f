#pragma once

#include "Platform/Cloud/CloudService.h"
#include "tessaly/Store/StoreServices.h"

namespace tessaly {

// The store's account-status source over the configured cloud container: asks CloudConfig (so
// no container, a failed query and a late answer all read as no answer) and names the account
// state in the store's terms.
class CloudConfigAccountStatus final : public CloudAccountStatusSource {
public:
    QCoro::Task<std::optional<CloudAccountStatus>> accountStatus(std::chrono::milliseconds timeout) override;

    static CloudAccountStatus statusOf(CloudAccountState state);
};

} // namespace tessaly
