#pragma once

#include "Core/Json.h"
#include "Telemetry/TelemetryAttachment.h"
#include "Telemetry/TelemetryLevel.h"

#include <QDateTime>
#include <QList>
#include <QMap>

#include <optional>

namespace tessaly {

// One telemetry item on its way from the facade to the hub and the providers: an analytics
// event, a diagnostic message, a breadcrumb or a problem report. A plain value.
struct TelemetryEnvelope {
    enum class Kind { analytics, message, breadcrumb, feedback };

    static constexpr const char *typeIdentifier = "tessaly.telemetry.envelope";

    Kind kind = Kind::analytics;
    // Event name, message text or report text.
    QString name;
    TelemetryLevel level = TelemetryLevel::info;
    // For a breadcrumb it holds "category".
    QMap<QString, QString> properties;
    std::optional<QString> contactEmail;
    QList<TelemetryAttachment> attachments;
    QString source;
    QDateTime timestamp;

    // Keys in field order; "contactEmail" only when present; dates as seconds since
    // 2001-01-01 UTC, bytes as base64.
    JsonValue toJson() const;
    static Result<TelemetryEnvelope> fromJson(const JsonValue &json);
    QByteArray toJsonBytes() const;
    static Result<TelemetryEnvelope> fromJsonBytes(QByteArrayView bytes);

    friend bool operator==(const TelemetryEnvelope &, const TelemetryEnvelope &) = default;
};

template<>
struct RawValues<TelemetryEnvelope::Kind> {
    static constexpr std::array values { std::pair { TelemetryEnvelope::Kind::analytics, "analytics" },
        std::pair { TelemetryEnvelope::Kind::message, "message" },
        std::pair { TelemetryEnvelope::Kind::breadcrumb, "breadcrumb" },
        std::pair { TelemetryEnvelope::Kind::feedback, "feedback" } };
};

} // namespace tessaly
