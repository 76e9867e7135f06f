#pragma once

#include "Platform/Notifications/DesktopNotifications.h"

#include <QList>

namespace tessaly {

// Notifications for tests: posts are recorded and get ids 1, 2, ... (or none while `refuse`
// is set); invoke() and dismiss() play the user's answers.
class FakeDesktopNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    using DesktopNotifications::DesktopNotifications;

    void start() override { started = true; }
    void post(const Notice &notice, std::function<void(std::optional<uint32_t>)> done) override
    {
        posted.append(notice);
        if (done)
            done(refuse ? std::nullopt : std::optional<uint32_t>(uint32_t(posted.size())));
    }
    void close(uint32_t id) override { closedIds.append(id); }

    void invoke(uint32_t id, const QString &key)
    {
        Q_EMIT actionInvoked(id, key);
        Q_EMIT closed(id, 3);
    }
    void dismiss(uint32_t id) { Q_EMIT closed(id, closedByUser); }

    bool started = false;
    bool refuse = false;
    QList<Notice> posted;
    QList<uint32_t> closedIds;
};

} // namespace tessaly
