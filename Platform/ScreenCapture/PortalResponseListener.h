#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <optional>

namespace tessaly {

// Waits for the Response of one portal request (org.freedesktop.portal.Request) at its object
// path. Only a signal sent by the owner of the portal's bus name is taken: anyone on the
// session bus can send a signal with that path. The owner is another program all the same:
// of its results only a few short entries are kept, so a large answer is not carried further.
// Main thread.
class PortalResponseListener : public QObject {
    Q_OBJECT
public:
    // A results entry is kept when its key and, for a text, its value are at most this long
    // (a "uri" holds a percent-encoded path of at most PATH_MAX bytes)...
    static constexpr qsizetype maximumKeyLength = 64;
    static constexpr qsizetype maximumTextLength = 3 * 4096 + 16;
    // ... and while fewer than this many were kept; values that are neither text nor number
    // (lists, maps, nested variants) are dropped, as no request of ours reads one.
    static constexpr qsizetype maximumResultEntries = 16;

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
