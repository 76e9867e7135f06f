#include "tessaly/Settings/ProductAddresses.h"

#include "tessaly/App/ConfiguredAddress.h"

namespace tessaly {

QUrl ProductAddresses::privacyPolicy(const QSettings &defaults)
{
    return ConfiguredAddress::read(defaults, privacyPolicyKey, defaultPrivacyPolicy);
}

QUrl ProductAddresses::website(const QSettings &defaults)
{
    return ConfiguredAddress::read(defaults, websiteKey, defaultWebsite);
}

} // namespace tessaly
