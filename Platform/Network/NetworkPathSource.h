#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessaly {

// One report of the network path.
struct NetworkPath {
    bool satisfied = false;
    QStringList interfaces;
    // The path state for logs ("online", "local", "disconnected", ...).
    QString status;
    // The link is paid by use or capped (a tethered phone, a metered connection).
    bool metered = false;
    // The link goes over a cellular modem.
    bool cellular = false;

    friend bool operator==(const NetworkPath &, const NetworkPath &) = default;
};

// The machine's network path: whether it can reach the network, over which interfaces, and
// whether that costs the user. Main thread. Every start() reports the current path (the first one
// starts watching), then every change is reported; a listener that comes late calls start() to
// hear where things stand.
class NetworkPathSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkPathSource() override = default;

    virtual void start() = 0;

    // The last path reported; none before the first report.
    const std::optional<NetworkPath> &lastPath() const { return m_lastPath; }

Q_SIGNALS:
    // `status` names the path state for logs ("online", "local", "disconnected", ...). The whole
    // path, cost included, is lastPath() while this is delivered.
    void pathChanged(bool satisfied, const QStringList &interfaces, const QString &status);

protected:
    // Keeps the path as the last one and reports it.
    void publish(NetworkPath path)
    {
        m_lastPath = path;
        Q_EMIT pathChanged(path.satisfied, path.interfaces, path.status);
    }

private:
    std::optional<NetworkPath> m_lastPath;
};

} // namespace tessaly
