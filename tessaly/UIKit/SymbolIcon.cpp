#include "tessaly/UIKit/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace tessaly {

namespace {
struct Entry {
    const char *symbol;
    const char *theme;
};
constexpr std::array<Entry, symbolIconCount> entries { {
#define TESSALY_SF_ENTRY(name, symbol, theme) { symbol, theme },
    TESSALY_SF_ICONS(TESSALY_SF_ENTRY)
#undef TESSALY_SF_ENTRY
} };
} // namespace

QString symbolIconRawValue(SymbolIcon icon)
{
    return QString::fromLatin1(entries[size_t(icon)].symbol);
}

std::optional<SymbolIcon> symbolIconFromRawValue(const QString &rawValue)
{
    static const QHash<QString, SymbolIcon> byName = [] {
        QHash<QString, SymbolIcon> names;
        for (size_t i = 0; i < entries.size(); ++i)
            names.insert(QString::fromLatin1(entries[i].symbol), SymbolIcon(i));
        return names;
    }();
    const auto found = byName.constFind(rawValue);
    if (found == byName.cend())
        return std::nullopt;
    return *found;
}

QString symbolIconThemeName(SymbolIcon icon)
{
    return QString::fromLatin1(entries[size_t(icon)].theme);
}

QIcon symbolIconImage(SymbolIcon icon)
{
    installIconThemeFallback();
    return QIcon::fromTheme(symbolIconThemeName(icon));
}

namespace {
// The lightest channel of a premultiplied pixel, unpremultiplied (0 for a clear pixel).
int lightestChannel(QRgb pixel)
{
    const int alpha = qAlpha(pixel);
    return alpha == 0 ? 0 : std::min({ qRed(pixel), qGreen(pixel), qBlue(pixel) }) * 255 / alpha;
}
} // namespace

QPixmap tintedPixmap(QPixmap pixmap, const QColor &color)
{
    if (pixmap.isNull())
        return pixmap;
    // Themes draw some symbols in colour, a white glyph on a filled shape (a check on a green
    // square, a mark on a circle); filled whole they would be a plain blob. When most of a symbol
    // is drawn dark or in colour, its near-white parts stay out of the tint, cut out of the shape
    // as a filled symbol's glyph is. A symbol drawn mostly light (a dark icon theme's) is filled
    // whole, as before.
    constexpr int inkBelow = 200; // the lightest channel at or under this is all shape
    constexpr int glyphFrom = 240; // at or above it, all glyph; a ramp between keeps edges smooth
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int64_t opaque = 0;
    int64_t dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            ++opaque;
            dark += lightestChannel(line[x]) <= inkBelow ? 1 : 0;
        }
    }
    const bool cutsGlyphs = opaque > 0 && dark * 2 > opaque;
    const QRgb tint = qPremultiply(color.rgba());
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0)
                continue;
            const int ink = cutsGlyphs
                ? std::clamp((glyphFrom - lightestChannel(line[x])) * 255 / (glyphFrom - inkBelow), 0, 255)
                : 255;
            const int coverage = alpha * ink / 255;
            line[x] = qRgba(qRed(tint) * coverage / 255, qGreen(tint) * coverage / 255, qBlue(tint) * coverage / 255,
                qAlpha(tint) * coverage / 255);
        }
    }
    QPixmap tinted = QPixmap::fromImage(std::move(image));
    tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
    return tinted;
}

QPixmap keptTintedIcon(const QString &identity, const QColor &color, int size, qreal devicePixelRatio,
    const std::function<QIcon()> &image)
{
    // A theme lookup, the symbol's rendering and its tint for every paint add up (a feed cell
    // paints its lock at each frame): the drawn symbol is kept for the same case, size, colour and
    // icon theme.
    const QString key = QStringLiteral("tessaly/tinted-icon/%1/%2@%3/%4/%5")
                            .arg(identity)
                            .arg(size)
                            .arg(devicePixelRatio)
                            .arg(color.rgba())
                            .arg(QIcon::themeName());
    QPixmap drawn;
    if (QPixmapCache::find(key, &drawn))
        return drawn;
    drawn = tintedPixmap(image().pixmap(QSize(size, size), devicePixelRatio), color);
    QPixmapCache::insert(key, drawn);
    return drawn;
}

QPixmap symbolIconTinted(SymbolIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    return keptTintedIcon(QStringLiteral("symbol-%1").arg(int(icon)), color, size, devicePixelRatio,
        [icon] { return symbolIconImage(icon); });
}

QPixmap symbolIconPaletteImage(SymbolIcon icon, const QColor &tint, int size, qreal devicePixelRatio)
{
    QColor primary = tint;
    primary.setAlphaF(primary.alphaF() * 0.72f);
    return symbolIconTinted(icon, primary, size, devicePixelRatio);
}

void installIconThemeFallback()
{
    static const bool installed = [] {
        // Platform themes without desktop integration (offscreen, minimal) search only Qt's
        // resources; the freedesktop locations are where the installed themes live.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = data + QStringLiteral("/icons");
            if (!paths.contains(icons))
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        const QString fallback = QStringLiteral("breeze");
        QIcon::setFallbackThemeName(fallback);
        const QString current = QIcon::themeName();
        if (current.isEmpty() || current == QLatin1String("hicolor"))
            QIcon::setThemeName(fallback);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace tessaly
