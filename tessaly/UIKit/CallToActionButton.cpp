#include "tessaly/UIKit/CallToActionButton.h"

#include <QList>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tessaly {

namespace {

// Main thread only. A handful of colour sets (primary and secondary, light and dark, active and
// inactive) covers the program; past the bound the list starts over.
constexpr qsizetype keptBound = 32;

QList<QPalette> &kept()
{
    static QList<QPalette> palettes;
    return palettes;
}

} // namespace

CallToActionButton::CallToActionButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}

QPalette CallToActionButton::sharedPalette(const QPalette &palette)
{
    for (const QPalette &candidate : std::as_const(kept())) {
        if (candidate.currentColorGroup() == palette.currentColorGroup() && candidate == palette)
            return candidate;
    }
    if (kept().size() >= keptBound)
        kept().clear();
    kept().append(palette);
    return palette;
}

void CallToActionButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.palette = sharedPalette(option.palette);
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace tessaly
