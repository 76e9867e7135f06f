/*
 * Merges two inputs into one cached scheme: the portal's value and the application palette's
 * window colour. The constructor starts from the palette, so colorScheme() has an answer before
 * the portal replies. The portal's reply and its later signals go through applyPortalValue(),
 * palette changes come in through eventFilter(), and both paths end in update(), which prefers the
 * portal's scheme and emits only on a difference.
 */
#include "Platform/Appearance/PortalAppearanceSource.h"

#include "Core/Logging.h"
#include "Platform/Appearance/PortalValue.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcAppearance, "appearance")

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

PortalAppearanceSource::PortalAppearanceSource(QDBusConnection bus, QObject *parent)
    : AppearanceSource(parent)
    , m_bus(std::move(bus))
    , m_current(paletteScheme())
{
    // Installed ahead of the bus check, so palette changes are followed without a session bus too.
    if (qApp)
        qApp->installEventFilter(this);
    if (!m_bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change made while the reply is under way is not
    // missed.
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString,QString,QDBusVariant)));
    auto message = QDBusMessage::createMethodCall(
        portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    message << appearanceGroup << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError()) {
            qCDebug(lcAppearance) << "readColorScheme: no portal answer" << reply.error().name();
            return;
        }
        applyPortalValue(reply.value());
    });
}

ColorScheme PortalAppearanceSource::colorScheme() const
{
    return m_current;
}

std::optional<ColorScheme> PortalAppearanceSource::schemeFromPortalValue(uint value)
{
    switch (value) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        return std::nullopt;
    }
}

bool PortalAppearanceSource::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees events bound for other objects too, hence the test
    // of watched.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return AppearanceSource::eventFilter(watched, event);
}

void PortalAppearanceSource::onSettingChanged(
    const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == appearanceGroup && key == colorSchemeKey)
        applyPortalValue(value.variant());
}

void PortalAppearanceSource::applyPortalValue(const QVariant &value)
{
    const QVariant plain = unwrapPortalValue(value);
    bool ok = false;
    const uint number = plain.toUInt(&ok);
    // A 0, an unknown number or a non-number clears the portal's scheme and hands the choice back
    // to the palette: going from 1 to 0 with a light window turns dark into light.
    m_portalScheme = ok ? schemeFromPortalValue(number) : std::nullopt;
    update();
}

void PortalAppearanceSource::update()
{
    const ColorScheme next = m_portalScheme.value_or(paletteScheme());
    if (next == m_current)
        return;
    m_current = next;
    Q_EMIT colorSchemeChanged(next);
}

ColorScheme PortalAppearanceSource::paletteScheme()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return ColorScheme::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so #202020 (32) is dark and #808080 (128) is already light.
    return window.lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

} // namespace tessaly
