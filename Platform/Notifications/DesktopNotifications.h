#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly {

// The desktop's notification service: posts a notice with action buttons and reports the
// user's answers. Only notices this process posted are reported, and only answers from the
// service itself. Main thread; every call returns at once, answers arrive as signals.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // The key of the click on the notice itself.
    static constexpr const char *defaultActionKey = "default";
    // NotificationClosed's reason when the user dismissed the notice.
    static constexpr uint32_t closedByUser = 2;
    // The reason given for notices that went away with the service (the protocol's "undefined").
    static constexpr uint32_t closedWithService = 4;

    struct Notice {
        QString title;
        QString body; // plain text
        // Buttons, in order: (key, title).
        QList<QPair<QString, QString>> actions;
        // Whether a click on the notice itself is reported (as defaultActionKey).
        bool clickable = true;
        // A picture shown with the notice (a local file), or empty.
        QString imagePath;
    };

    using QObject::QObject;
    ~DesktopNotifications() override = default;

    // Starts following the service's answers.
    virtual void start() = 0;
    // Posts a notice; `done` gets its id, or none when the service refused or is missing.
    virtual void post(const Notice &notice, std::function<void(std::optional<uint32_t>)> done) = 0;
    virtual void close(uint32_t id) = 0;

Q_SIGNALS:
    void actionInvoked(uint32_t id, const QString &actionKey);
    void closed(uint32_t id, uint32_t reason);
};

} // namespace tessaly
