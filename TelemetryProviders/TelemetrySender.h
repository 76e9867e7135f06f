#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tessaly {

// Delivers one report to a telemetry service. Called on a spool worker, never on the GUI
// thread; true when the service accepted it.
class TelemetrySender {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    virtual ~TelemetrySender() = default;
    virtual bool post(const QString &url, const QByteArray &body, const Headers &headers) = 0;
    // Like post(), and gives the body of the service's answer; none when it was not accepted.
    virtual std::optional<QByteArray> postForReply(const QString &url, const QByteArray &body, const Headers &headers)
    {
        return post(url, body, headers) ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    }

    // Where reports may go: an https address, or plain http to this machine's loopback
    // interface (a local relay; nothing crosses the network).
    static bool acceptsAddress(const QString &url);
};

} // namespace tessaly
