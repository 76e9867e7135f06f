#include "tessaly/UIKit/CallToActionButton.h"

#include <QFont>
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

// Everything QPushButton's size hint reads: the text and its font at the button's resolution, the
// icon's size, the button's features (flat, with a menu, default) and its style.
struct HintKey {
    QString text;
    QFont font;
    int dpi;
    QSize iconSize;
    bool hasIcon;
    int features;
    const QStyle *style;
    bool operator==(const HintKey &) const = default;
};

struct KeptHint {
    HintKey key;
    QSize hint;
};

QList<KeptHint> &keptHints()
{
    static QList<KeptHint> hints;
    return hints;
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

QSize CallToActionButton::sizeHint() const
{
    // A style sheet's rules belong to the widget, not to its style: such a button measures itself.
    if (testAttribute(Qt::WA_StyleSheet))
        return QPushButton::sizeHint();
    ensurePolished();
    const HintKey key { text(), font(), logicalDpiY(), iconSize(), !icon().isNull(),
        int(isFlat()) | int(menu() != nullptr) << 1 | int(autoDefault()) << 2 | int(isDefault()) << 3, style() };
    for (const KeptHint &candidate : std::as_const(keptHints())) {
        if (candidate.key == key)
            return candidate.hint;
    }
    const QSize hint = QPushButton::sizeHint();
    if (keptHints().size() >= keptBound)
        keptHints().clear();
    keptHints().append({ key, hint });
    return hint;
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
