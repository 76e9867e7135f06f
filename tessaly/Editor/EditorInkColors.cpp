/*
 * Helpers that translate between the model's float ink, Qt's QColor and the texts shown for an
 * ink. They are free functions whose only lasting state is the list of names, and the palette
 * itself comes from annotationColorPalette.
 */
#include "tessaly/Editor/EditorInkColors.h"

#include <QCoreApplication>

#include <algorithm>

namespace tessaly {

const QStringList &inkColorNames()
{
    // The texts are translated on the first call and kept, so a translator has to be installed
    // before then.
    static const QStringList names {
        QCoreApplication::translate("EditorInkColors", "Red"),
        QCoreApplication::translate("EditorInkColors", "Orange"),
        QCoreApplication::translate("EditorInkColors", "Yellow"),
        QCoreApplication::translate("EditorInkColors", "Green"),
        QCoreApplication::translate("EditorInkColors", "Blue"),
        QCoreApplication::translate("EditorInkColors", "Purple"),
        QCoreApplication::translate("EditorInkColors", "Black"),
        QCoreApplication::translate("EditorInkColors", "White"),
    };
    return names;
}

QString colorName(int index)
{
    const QStringList &names = inkColorNames();
    if (index >= 0 && index < names.size())
        return names.at(index);
    // Index 8 gives "Color 9". The sum is done in 64 bits, so the largest int does not overflow.
    return QCoreApplication::translate("EditorInkColors", "Color %1").arg(qlonglong(index) + 1);
}

QColor inkQColor(const CodableColor &color)
{
    // A component outside 0 to 1 is moved to the nearer bound: 1.2 paints as 1.
    const auto unit = [](float v) { return std::clamp(double(v), 0.0, 1.0); };
    return QColor::fromRgbF(
        float(unit(color.red)), float(unit(color.green)), float(unit(color.blue)), float(unit(color.alpha)));
}

CodableColor inkFromPicked(const QColor &picked)
{
    QColor srgb = picked.toRgb();
    if (!srgb.isValid())
        srgb = picked;
    float r = 0, g = 0, b = 0, a = 1;
    srgb.getRgbF(&r, &g, &b, &a);
    return { r, g, b, a };
}

bool inkWantsDarkMark(const CodableColor &color)
{
    // Weighted brightness, alpha ignored: full red and green give 0.886, a dark mark; full red
    // alone gives 0.299, a light one.
    return 0.299 * color.red + 0.587 * color.green + 0.114 * color.blue > 0.6;
}

bool isPaletteInk(const CodableColor &color)
{
    return std::find(annotationColorPalette.begin(), annotationColorPalette.end(), color)
        != annotationColorPalette.end();
}

} // namespace tessaly
