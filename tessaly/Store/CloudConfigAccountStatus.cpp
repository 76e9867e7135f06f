/*
 * Asks CloudConfig for the account state within the given timeout and translates the answer into
 * the store's own enum. No answer stays std::nullopt, so a caller can tell it from an answer of
 * couldNotDetermine.
 */
#include "tessaly/Store/CloudConfigAccountStatus.h"

#include "CloudConfig/CloudConfig.h"

namespace tessaly {

QCoro::Task<std::optional<CloudAccountStatus>> CloudConfigAccountStatus::accountStatus(
    std::chrono::milliseconds timeout)
{
    QCoro::Task<std::optional<CloudAccountState>> asking = CloudConfig::accountStatus(timeout);
    const std::optional<CloudAccountState> state = co_await asking;
    if (!state)
        co_return std::nullopt;
    co_return statusOf(*state);
}

CloudAccountStatus CloudConfigAccountStatus::statusOf(CloudAccountState state)
{
    // There is no default label, so a compiler can warn when an enumerator is added without a case
    // here. A value outside the list falls through to the return below.
    switch (state) {
    case CloudAccountState::couldNotDetermine:
        return CloudAccountStatus::couldNotDetermine;
    case CloudAccountState::available:
        return CloudAccountStatus::available;
    case CloudAccountState::restricted:
        return CloudAccountStatus::restricted;
    case CloudAccountState::noAccount:
        return CloudAccountStatus::noAccount;
    case CloudAccountState::temporarilyUnavailable:
        return CloudAccountStatus::temporarilyUnavailable;
    }
    // A state of a newer back-end this build does not know: not a usable account.
    return CloudAccountStatus::couldNotDetermine;
}

} // namespace tessaly
