#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace tessaly {

// Delivers one report to a telemetry service. Called on a spool worker, never on the GUI
// thread; true when the service accepted it.
class TelemetrySender {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    virtual ~TelemetrySender() = default;
    virtual bool post(const QString &url, const QByteArray &body, const Headers &headers) = 0;
};

} // namespace tessaly
