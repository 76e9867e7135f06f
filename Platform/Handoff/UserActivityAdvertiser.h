#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace tessaly {

// Advertising "what the user is looking at" to the user's other devices (an activity type, user
// info and a title, made current or withdrawn). Main thread.
class UserActivityAdvertiser {
public:
    virtual ~UserActivityAdvertiser() = default;

    virtual bool isAvailable() const = 0;
    virtual void becomeCurrent(const QString &activityType, const QVariantMap &userInfo, const QString &title) = 0;
    virtual void invalidate() = 0;
};

// The advertiser of this desktop. Linux desktops have no hand-over of activities between
// devices: it reports unavailable and does nothing.
std::unique_ptr<UserActivityAdvertiser> makeSystemUserActivityAdvertiser();

} // namespace tessaly
