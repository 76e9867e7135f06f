#pragma once

#include "TelemetryProviders/TelemetrySender.h"

namespace tessaly {

// Sends over HTTPS with libcurl: https only (plain http only to the loopback interface, no other
// scheme, no redirects), the peer's certificate verified, a bounded time per request.
class CurlTelemetrySender final : public TelemetrySender {
public:
    bool post(const QString &url, const QByteArray &body, const Headers &headers) override;
    std::optional<QByteArray> postForReply(const QString &url, const QByteArray &body, const Headers &headers) override;

private:
    // The reply body is kept when `reply` is given.
    bool perform(const QString &url, const QByteArray &body, const Headers &headers, QByteArray *reply);
};

} // namespace tessaly
