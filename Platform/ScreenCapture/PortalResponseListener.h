#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <optional>

namespace tessaly {

// Waits for the Response of one portal request (org.freedesktop.portal.Request) at its object
// path. Only a signal sent by the owner of the portal's bus name is taken: anyone on the
// session bus can send a signal with that path. Main thread.
class PortalResponseListener : public QObject {
    Q_OBJECT
public:
    struct Answer {
        uint response = 2; // 0 success, 1 cancelled by the user, 2 ended otherwise
        QVariantMap results;
    };

    PortalResponseListener(QDBusConnection bus, QString service, QObject *parent = nullptr);
    ~PortalResponseListener() override;

    // Listens at `path` (and no longer at the previous one).
    bool listen(const QString &path);
    const std::optional<Answer> &answer() const { return m_answer; }

Q_SIGNALS:
    void answered();

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);

private:
    void stop();

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    std::optional<Answer> m_answer;
};

} // namespace tessaly
