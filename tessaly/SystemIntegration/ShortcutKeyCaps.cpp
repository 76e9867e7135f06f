/*
 * Splits a shortcut's text into labels and paints one rounded cap for each, left to right. The
 * labels change only with the digit, while the conflict flag changes only colours. sizeHint() and
 * paintEvent() share the same width and spacing helpers, so the room requested matches what is
 * drawn.
 */
#include "tessaly/SystemIntegration/ShortcutKeyCaps.h"

#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tessaly {

namespace {
constexpr qreal cornerRadius = 6;
}

ShortcutKeyCaps::ShortcutKeyCaps(int digit, Mode mode, bool conflict, QWidget *parent)
    : QWidget(parent)
    , m_digit(digit)
    , m_mode(mode)
    , m_conflict(conflict)
{
    showKeys();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are looked up at each paint, so a repaint is enough to follow a new colour scheme.
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void ShortcutKeyCaps::setDigit(int digit)
{
    if (m_digit == digit)
        return;
    m_digit = digit;
    showKeys();
    // The size policy is fixed, so the layout must be told that the size hint may have changed; a
    // repaint alone would keep the old width.
    updateGeometry();
    update();
}

void ShortcutKeyCaps::showKeys()
{
    const QString text = HotKeyConfig::captureShortcutText(m_digit);
    m_keys = keyLabels(text);
    setAccessibleName(text);
}

QStringList ShortcutKeyCaps::keyLabels(const QString &shortcutText)
{
    // Empty parts are dropped, so "Ctrl++" first gives just "Ctrl", and the check below puts the
    // "+" key back.
    QStringList keys = shortcutText.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    // A shortcut on the "+" key itself ends in an empty part.
    if (shortcutText.endsWith(QLatin1String("++")))
        keys << QStringLiteral("+");
    return keys;
}

void ShortcutKeyCaps::setConflict(bool conflict)
{
    if (m_conflict == conflict)
        return;
    m_conflict = conflict;
    update();
}

int ShortcutKeyCaps::keySide() const
{
    return m_mode == Mode::hero ? 38 : 24;
}

int ShortcutKeyCaps::spacing() const
{
    return m_mode == Mode::hero ? 12 : 4;
}

QFont ShortcutKeyCaps::keyFont() const
{
    QFont font = AppFont::body();
    font.setPixelSize(m_mode == Mode::hero ? 20 : 12);
    font.setWeight(QFont::Medium);
    return font;
}

int ShortcutKeyCaps::keyWidth(const QString &label) const
{
    // Words ("Shift") need more than the square a single glyph sits in.
    const int padding = m_mode == Mode::hero ? 16 : 10;
    // In compact mode a glyph 8 pixels wide needs 18 and gets the 24 pixel square, while a word 30
    // pixels wide gets 40.
    return std::max(keySide(), QFontMetrics(keyFont()).horizontalAdvance(label) + padding);
}

QSize ShortcutKeyCaps::sizeHint() const
{
    int width = 0;
    for (const QString &key : m_keys)
        width += keyWidth(key);
    // Gaps lie only between keys, and the maximum keeps an empty list at width 0. Three compact
    // caps of 24 give 72 + 2 * 4 = 80.
    width += spacing() * std::max<int>(0, int(m_keys.size()) - 1);
    // One pixel below for the key's shadow.
    return { width, keySide() + 1 };
}

void ShortcutKeyCaps::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(keyFont());
    const QColor red = AppColor::red();
    QColor glyph = m_conflict ? red : AppColor::primary();
    QColor fill = m_conflict ? red : AppColor::primary();
    fill.setAlphaF(m_conflict ? 0.10 : 0.06);
    QColor border = m_conflict ? red : AppColor::ink();
    border.setAlphaF(m_conflict ? 0.30 : 0.15);
    QColor shadow(Qt::black);
    shadow.setAlphaF(0.06);
    int x = 0;
    for (const QString &key : m_keys) {
        // The half-pixel inset puts the 1 pixel border on whole pixels: a cap 24 wide runs from
        // 0.5 to 23.5 and its border fills 0 to 24.
        const QRectF cap(x + 0.5, 0.5, keyWidth(key) - 1, keySide() - 1);
        QPainterPath path;
        path.addRoundedRect(cap, cornerRadius, cornerRadius);
        // The shadow is painted first, one pixel lower, so that the fill and border lie over it.
        painter.fillPath(path.translated(0, 1), shadow);
        painter.fillPath(path, fill);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
        painter.setPen(glyph);
        painter.drawText(cap, Qt::AlignCenter, key);
        x += keyWidth(key) + spacing();
    }
}

bool ShortcutKeyCaps::event(QEvent *event)
{
    // Cap widths come from font metrics, so the layout is asked to measure again before the base
    // class handles the event.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateGeometry();
    return QWidget::event(event);
}

} // namespace tessaly
