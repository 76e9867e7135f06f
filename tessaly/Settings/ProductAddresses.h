#pragma once

#include <QUrl>

class QSettings;

namespace tessaly {

// The product's privacy-policy page and web home page, which the settings link to. Each can be
// set in the settings file (for a fork or a mirror); only http and https addresses are taken.
struct ProductAddresses {
    static constexpr const char *privacyPolicyKey = "privacy.url";
    static constexpr const char *defaultPrivacyPolicy
        = "https://github.com/halvrn7/tessaly/blob/main/PRIVACY.md";
    static constexpr const char *websiteKey = "website.url";
    static constexpr const char *defaultWebsite = "https://github.com/halvrn7/tessaly";

    static QUrl privacyPolicy(const QSettings &defaults);
    static QUrl website(const QSettings &defaults);
};

} // namespace tessaly
