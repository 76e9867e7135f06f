#pragma once

#include "Telemetry/BuildChannel.h"
#include "Telemetry/ProductScreen.h"

#include <QMap>
#include <QString>

#include <optional>

namespace tessaly {

// A product-analytics back end, reached only through the telemetry hub. Every requirement
// but start() may be called from any thread.
class AnalyticsProviding {
public:
    virtual ~AnalyticsProviding() = default;

    virtual QString providerID() const = 0;
    virtual bool isConfigured() const = 0;
    virtual void start(BuildChannel channel) = 0;
    virtual void track(const QString &name, const QMap<QString, QString> &properties) = 0;
    virtual void setContactEmail(const std::optional<QString> &email) = 0;
    // True opts in, false opts out.
    virtual void setConsent(bool granted) = 0;
    virtual void screen(ProductScreen screen) = 0;
    virtual void identify(const QString &personID) = 0;
    virtual bool isFeatureEnabled(const QString &flagKey) = 0;
};

} // namespace tessaly
