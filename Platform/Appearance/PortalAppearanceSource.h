#pragma once

#include "Platform/Appearance/AppearanceSource.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include <optional>

namespace tessaly {

// The freedesktop Settings portal's "color-scheme" (namespace "org.freedesktop.appearance":
// 0 no preference, 1 prefer dark, 2 prefer light), read asynchronously and followed through the
// portal's SettingChanged signal. Without a portal, or while the portal states no preference,
// the answer comes from the application palette (a dark window colour means dark), which is
// also followed when it changes.
class PortalAppearanceSource final : public AppearanceSource {
    Q_OBJECT
public:
    explicit PortalAppearanceSource(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    ColorScheme colorScheme() const override;

    // The portal's value mapped to a scheme; none for "no preference" or an unknown value.
    static std::optional<ColorScheme> schemeFromPortalValue(uint value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void applyPortalValue(const QVariant &value);
    void update();
    static ColorScheme paletteScheme();

    QDBusConnection m_bus;
    std::optional<ColorScheme> m_portalScheme;
    ColorScheme m_current;
};

} // namespace tessaly
