#pragma once

#include "Telemetry/BuildChannel.h"
#include "Telemetry/TelemetryAttachment.h"
#include "Telemetry/TelemetryLevel.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tessaly {

// A crash and message reporting back end, reached only through the telemetry hub. Every
// requirement but start() and setUserID() may be called from any thread.
class TelemetryProviding {
public:
    virtual ~TelemetryProviding() = default;

    virtual QString providerID() const = 0;
    // True when the provider has its key; only configured providers are used.
    virtual bool isConfigured() const = 0;
    virtual void start(BuildChannel channel) = 0;
    virtual void captureMessage(
        const QString &message, TelemetryLevel level, const QMap<QString, QString> &properties)
        = 0;
    virtual void captureFeedback(const QString &message, const std::optional<QString> &contactEmail,
        const QList<TelemetryAttachment> &attachments)
        = 0;
    virtual void addBreadcrumb(const QString &message, const QString &category, TelemetryLevel level) = 0;
    virtual void setContactEmail(const std::optional<QString> &email) = 0;
    // False must stop all sending.
    virtual void setConsent(bool granted) = 0;
    virtual void setUserID(const QString &id) = 0;
};

} // namespace tessaly
