#pragma once

#include "Drawing/CodableColor.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace tessaly {

// The names of the palette's eight inks, in palette order ("Red" ... "White"), built once.
const QStringList &inkColorNames();
// The name of the ink at `index`; past the list, "Color <index + 1>".
QString colorName(int index);
// The ink as a colour to paint with (sRGB, alpha as opacity).
QColor inkQColor(const CodableColor &color);
// A picked colour as the ink the model stores: its sRGB components narrowed to 32-bit floats.
// A colour that does not convert keeps its components as picked.
CodableColor inkFromPicked(const QColor &picked);
// Whether a check mark on this ink reads best in black (light inks) rather than white.
bool inkWantsDarkMark(const CodableColor &color);
// Whether the ink is one of the palette's, compared exactly component by component.
bool isPaletteInk(const CodableColor &color);

} // namespace tessaly
