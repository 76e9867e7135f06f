/*
 * Maps each artwork case to its names and tint through one table, and turns it into an icon or a
 * pixmap. The table is indexed by the enum value and has no row for the logo, so every lookup
 * deals with the logo before touching the table. The logo is drawn from a resource through a
 * rounded clip, the other cases from the icon theme in their primary colour.
 */
#include "tessaly/UIKit/AppIcon.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace tessaly {

namespace {
enum class Tint { accent, green };
struct Entry {
    const char *symbol;
    const char *theme;
    Tint tint;
    bool monochrome;
};
// Rows must stay in the order of AppIcon, because the enum value is the index: AppIcon::lock is 4
// and reads the fifth row. The logo has to remain the last enumerator, since the size leaves out
// exactly one case. A forgotten row would still compile and leave null names at the end.
constexpr std::array<Entry, appIconCount - 1> entries { {
    { "icloud.and.arrow.up", "cloud-upload", Tint::accent, false },
    { "checkmark.icloud", "state-ok", Tint::green, false },
    { "icloud.slash", "state-offline", Tint::accent, false },
    { "icloud", "folder-cloud", Tint::accent, false },
    { "lock", "lock", Tint::green, false },
    { "photo.stack", "folder-pictures", Tint::accent, false },
    { "folder", "folder", Tint::accent, false },
    { "display", "video-display", Tint::accent, true },
    { "record.circle", "media-record", Tint::accent, false },
    { "gearshape", "configure", Tint::accent, false },
    { "bell", "notifications", Tint::accent, false },
    { "checkmark.circle", "emblem-success", Tint::green, false },
    { "iphone", "smartphone", Tint::accent, true },
    { "apple.intelligence", "tools-wizard", Tint::accent, false },
    { "magnifyingglass", "edit-find", Tint::accent, false },
    { "sparkles", "draw-star", Tint::accent, false },
    { "lock.shield", "security-high", Tint::green, false },
} };

const QString logoResource = QStringLiteral(":/tessaly/marks/app-logo.svg");
} // namespace

std::optional<QString> appIconSymbolName(AppIcon icon)
{
    if (icon == AppIcon::logo)
        return std::nullopt;
    return QString::fromLatin1(entries[size_t(icon)].symbol);
}

QString appIconThemeName(AppIcon icon)
{
    if (icon == AppIcon::logo)
        return {};
    return QString::fromLatin1(entries[size_t(icon)].theme);
}

bool appIconIsMonochrome(AppIcon icon)
{
    // The logo test comes first, so its value never indexes one past the last row.
    return icon != AppIcon::logo && entries[size_t(icon)].monochrome;
}

QColor appIconPrimaryColor(AppIcon icon)
{
    if (icon == AppIcon::logo)
        return {};
    return entries[size_t(icon)].tint == Tint::green ? AppColor::green() : AppColor::accent();
}

QColor appIconSecondaryColor(AppIcon icon)
{
    if (icon == AppIcon::logo)
        return {};
    // Transparent is a valid colour, unlike the invalid QColor given for the logo, so a caller can
    // tell the two apart.
    if (appIconIsMonochrome(icon))
        return QColor(Qt::transparent);
    return withOpacity(appIconPrimaryColor(icon), 0.55);
}

QIcon appIconImage(AppIcon icon)
{
    if (icon == AppIcon::logo)
        return QIcon(logoResource);
    installIconThemeFallback();
    return QIcon::fromTheme(appIconThemeName(icon));
}

QPixmap appLogoPixmap(int size, qreal devicePixelRatio)
{
    QPixmap result(QSize(size, size) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    const QPixmap logo = QIcon(logoResource).pixmap(QSize(size, size), devicePixelRatio);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The radius is in logical pixels: a size of 100 gives 22.37 at any device pixel ratio.
    const qreal radius = size * 0.2237;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    // The target is in logical units and the source in the logo pixmap's own pixels, so the whole
    // logo fills the square whatever pixmap size the icon returned.
    painter.drawPixmap(QRectF(0, 0, size, size), logo, QRectF(logo.rect()));
    return result;
}

QPixmap appIconContent(AppIcon icon, int size, qreal devicePixelRatio)
{
    if (icon == AppIcon::logo)
        return appLogoPixmap(size, devicePixelRatio);
    // The name carries the enum value, so the lock becomes app-4 and no two cases share a name.
    return keptTintedIcon(QStringLiteral("app-%1").arg(int(icon)), appIconPrimaryColor(icon), size,
        devicePixelRatio, [icon] { return appIconImage(icon); });
}

} // namespace tessaly
