/*
 * Turns the portal's animation switch into the inverse flag that reduceMotion() returns. The
 * constructor subscribes and then sends one asynchronous read; the reply and later signals both
 * reach apply(), which unwraps the value, inverts it and emits only on a difference. Until an
 * answer comes, motion counts as not reduced.
 */
#include "Platform/Appearance/PortalMotionPreferenceSource.h"

#include "Core/Logging.h"
#include "Platform/Appearance/PortalValue.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcAppearance)

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");
} // namespace

PortalMotionPreferenceSource::PortalMotionPreferenceSource(QDBusConnection bus, QObject *parent)
    : MotionPreferenceSource(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString,QString,QDBusVariant)));
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    message << interfaceGroup << animationsKey;
    // Owned by this object, so destroying the source drops the pending watcher and its callback
    // with it.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError()) {
            qCDebug(lcAppearance) << "readEnableAnimations: no portal answer" << reply.error().name();
            return;
        }
        apply(reply.value());
    });
}

void PortalMotionPreferenceSource::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == interfaceGroup && key == animationsKey)
        apply(value.variant());
}

void PortalMotionPreferenceSource::apply(const QVariant &value)
{
    const QVariant plain = unwrapPortalValue(value);
    // Only a real boolean false reduces motion. Without the type test an invalid value would count
    // as reduced, since its toBool() is false. A first reply of true gives reduce = false, which
    // equals the initial m_reduce, so nothing is emitted.
    const bool reduce = plain.metaType().id() == QMetaType::Bool && !plain.toBool();
    if (reduce == m_reduce)
        return;
    m_reduce = reduce;
    Q_EMIT reduceMotionChanged(reduce);
}

} // namespace tessaly
