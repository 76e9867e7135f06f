#pragma once

#include "Core/Json.h"

#include <QByteArray>
#include <QString>

namespace tessaly {

// One file attached to a problem report.
struct TelemetryAttachment {
    QByteArray data;
    QString filename;
    QString contentType;

    // Keys "data" (base64), "filename" and "contentType", all required.
    JsonValue toJson() const;
    static Result<TelemetryAttachment> fromJson(const JsonValue &json);

    friend bool operator==(const TelemetryAttachment &, const TelemetryAttachment &) = default;
};

} // namespace tessaly
