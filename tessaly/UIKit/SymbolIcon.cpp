#include "tessaly/UIKit/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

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

QPixmap tintedPixmap(QPixmap pixmap, const QColor &color)
{
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QPixmap symbolIconTinted(SymbolIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    return tintedPixmap(symbolIconImage(icon).pixmap(QSize(size, size), devicePixelRatio), color);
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
