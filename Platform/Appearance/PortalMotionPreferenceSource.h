#pragma once

#include "Platform/Appearance/MotionPreferenceSource.h"

#include <QDBusConnection>
#include <QDBusVariant>

namespace tessaly {

// The desktop's animation switch as the freedesktop Settings portal publishes it ("enable-
// animations" in "org.gnome.desktop.interface"), read asynchronously and followed through
// SettingChanged. Animations off means reduced motion. Without a portal or the key, motion is
// not reduced.
class PortalMotionPreferenceSource final : public MotionPreferenceSource {
    Q_OBJECT
public:
    explicit PortalMotionPreferenceSource(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    bool reduceMotion() const override { return m_reduce; }

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void apply(const QVariant &value);

    QDBusConnection m_bus;
    bool m_reduce = false;
};

} // namespace tessaly
