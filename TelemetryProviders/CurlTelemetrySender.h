#pragma once

#include "TelemetryProviders/TelemetrySender.h"

namespace tessaly {

// Sends over HTTPS with libcurl: https only (no other scheme, no redirects), the peer's
// certificate verified, a bounded time per request.
class CurlTelemetrySender final : public TelemetrySender {
public:
    bool post(const QString &url, const QByteArray &body, const Headers &headers) override;
};

} // namespace tessaly
