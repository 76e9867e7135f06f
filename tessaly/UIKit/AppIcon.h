#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

namespace tessaly {

// The larger two-colour artwork symbols of onboarding slides and explainer screens, and the
// application logo.
enum class AppIcon {
    cloudUp,
    cloudCheck,
    icloudSlash,
    icloud,
    lock,
    photos,
    folder,
    display,
    screenRecord,
    gear,
    bell,
    checkmark,
    iphone,
    intelligence,
    search,
    sparkles,
    privacyShield,
    logo,
};

inline constexpr int appIconCount = int(AppIcon::logo) + 1;

// The symbol name the case was designed with; none for the logo.
std::optional<QString> appIconSymbolName(AppIcon icon);
// The icon-theme name that draws it here; empty for the logo, which is our own mark.
QString appIconThemeName(AppIcon icon);
// Monochrome cases draw in one colour; the others in a primary and a secondary colour.
bool appIconIsMonochrome(AppIcon icon);
QColor appIconPrimaryColor(AppIcon icon);
QColor appIconSecondaryColor(AppIcon icon);
// The case's icon: the logo from the app's resources, every other case from the icon theme.
QIcon appIconImage(AppIcon icon);
// The drawn icon at `size` × `size`: the logo clipped to its rounded square; every other case
// tinted in its primary colour.
QPixmap appIconContent(AppIcon icon, int size, qreal devicePixelRatio = 1);
// The application logo ("AppLogo") clipped to a continuous rounded square of radius size × 0.2237.
QPixmap appLogoPixmap(int size, qreal devicePixelRatio = 1);

} // namespace tessaly
