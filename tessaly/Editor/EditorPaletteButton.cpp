/*
 * Draws a symbol button whose look and spoken state are derived from a few stored fields. Setters
 * that affect text, selection or availability store their value and call refresh(), which works
 * out the accessible name, checked state, opacity, tooltip and shortcut together. The symbol and
 * its ink matter only to paintEvent(), so their setters just ask for a repaint.
 */
#include "tessaly/Editor/EditorPaletteButton.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

namespace tessaly {

namespace {
// The symbol inside its 28-pixel capsule, at the body text's size.
constexpr int glyphSize = 18;
} // namespace

EditorPaletteButton::EditorPaletteButton(SymbolIcon icon, const QString &label, std::optional<QString> hint,
    std::optional<QChar> shortcutKey, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_label(label)
    , m_hint(std::move(hint))
    , m_shortcutKey(shortcutKey)
{
    setCheckable(false);
    // Only Tab moves the focus here; a click leaves it where it was, so the widget that had the
    // keys keeps them.
    setFocusPolicy(Qt::TabFocus);
    // Must be in place before the first refresh(), which casts graphicsEffect() to this type
    // without a check. The widget owns the effect.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    // Light and dark: the symbol is tinted when drawn, so a repaint follows the scheme.
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

void EditorPaletteButton::setSymbol(SymbolIcon icon)
{
    m_icon = icon;
    update();
}

void EditorPaletteButton::setLabel(const QString &label)
{
    m_label = label;
    refresh();
}

void EditorPaletteButton::setHint(std::optional<QString> hint)
{
    m_hint = std::move(hint);
    refresh();
}

void EditorPaletteButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    refresh();
}

void EditorPaletteButton::setTyping(bool typing)
{
    if (typing == m_typing)
        return;
    m_typing = typing;
    refresh();
}

void EditorPaletteButton::setInk(Ink ink)
{
    m_ink = ink;
    update();
}

void EditorPaletteButton::setAvailability(bool enabled, const QString &whyNot)
{
    // The enabled state has to change before refresh(), which reads isEnabled() to choose the
    // opacity and the tooltip. The reason is shown only while the button is disabled.
    m_whyNot = whyNot;
    setEnabled(enabled);
    refresh();
}

qreal EditorPaletteButton::opacity() const
{
    // Relies on the effect installed by the constructor; an effect of another type would break
    // this cast.
    return static_cast<QGraphicsOpacityEffect *>(graphicsEffect())->opacity();
}

QString EditorPaletteButton::tooltipText(const QString &hintOrLabel, std::optional<QChar> shortcutKey)
{
    // "Pen" with the key 'b' gives "Pen  (B)"; without a key the text is returned unchanged.
    if (!shortcutKey)
        return hintOrLabel;
    // The key is shown as printed on the keyboard, and is not translated.
    return hintOrLabel + QStringLiteral("  (") + shortcutKey->toUpper() + QLatin1Char(')');
}

void EditorPaletteButton::refresh()
{
    setAccessibleName(m_label);
    // Assistive technologies read the selected state as "checked"; the button never toggles
    // itself, its owner sets the state from the model after each action.
    setCheckable(m_selected);
    // Qt ignores setChecked() on a button that is not checkable, so the order of these two calls
    // matters.
    setChecked(m_selected);
    static_cast<QGraphicsOpacityEffect *>(graphicsEffect())->setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    setToolTip(isEnabled() ? tooltipText(m_hint.value_or(m_label), m_shortcutKey) : m_whyNot);
    ToolKeyboardShortcut { m_shortcutKey, m_typing }.applyTo(*this);
    update();
}

QSize EditorPaletteButton::sizeHint() const
{
    return { frameSize, frameSize };
}

void EditorPaletteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the widget: at 44 pixels wide, (44 - 28) / 2 leaves 8 on either side.
    const QRectF capsule(
        QPointF((width() - glyphFrame) / 2.0, (height() - glyphFrame) / 2.0), QSizeF(glyphFrame, glyphFrame));
    if (m_selected) {
        QPainterPath path;
        // The radius is half the side, 14, so the capsule comes out as a circle.
        path.addRoundedRect(capsule, glyphFrame / 2.0, glyphFrame / 2.0);
        painter.fillPath(path, EditorColor::accentWash());
    }
    // Selection takes precedence over the ink set by setInk().
    const QColor tint = m_selected ? AppColor::accent()
        : m_ink == Ink::primary    ? AppColor::ink()
                                   : EditorColor::inkSecondary();
    const qreal ratio = devicePixelRatioF();
    const QPixmap glyph = symbolIconTinted(m_icon, tint, glyphSize, ratio);
    const QPointF at = capsule.center() - QPointF(glyphSize / 2.0, glyphSize / 2.0);
    // The whole pixmap is scaled into 18 logical pixels, so the symbol keeps its size and place at
    // any device pixel ratio.
    painter.drawPixmap(QRectF(at, QSizeF(glyphSize, glyphSize)), glyph, QRectF(glyph.rect()));
    if (hasFocus()) {
        painter.setPen(QPen(AppColor::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring lies 2 pixels outside the capsule, and its radius grows by the same 2 to stay
        // parallel to it.
        painter.drawRoundedRect(capsule.adjusted(-2, -2, 2, 2), glyphFrame / 2.0 + 2, glyphFrame / 2.0 + 2);
    }
}

} // namespace tessaly
