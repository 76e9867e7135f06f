/*
 * Draws a capsule with an optional icon, elided text and an optional checkmark, sized to its
 * content up to a fixed maximum. setContent() replaces the whole content and asks for both a new
 * layout and a repaint. The size hint and the elided text both rest on decorationWidth(), so the
 * space reserved there has to match what paintEvent() draws beside the text.
 */
#include "tessaly/Detail/DetailChip.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tessaly {

namespace {
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 5;
constexpr int iconGap = 5;
} // namespace

DetailChip::DetailChip(Content content, QWidget *parent)
    : QWidget(parent)
    , m_content(std::move(content))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(chipFont());
}

void DetailChip::setContent(Content content)
{
    m_content = std::move(content);
    setFont(chipFont());
    // A change of width, such as an added checkmark, needs the parent layout to ask for the hint
    // again; a chip already at the maximum keeps its size and is redrawn by update() alone.
    updateGeometry();
    update();
}

QFont DetailChip::chipFont() const
{
    QFont font = m_content.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QWidget::font();
    // A footnote-sized label, a step below the body text.
    font.setPointSizeF(std::max(7.0, QWidget::font().pointSizeF() * 0.9));
    return font;
}

// Everything but the text. With a line height of 16, an icon and a checkmark this gives 20 + 21 +
// 21 = 62, so at the maximum of 240 the text gets 178 before it is cut.
int DetailChip::decorationWidth() const
{
    const int lineHeight = fontMetrics().height();
    int width = 2 * horizontalPadding;
    if (m_content.icon)
        width += lineHeight + iconGap;
    if (m_content.showsCheckmark)
        width += lineHeight + iconGap;
    return width;
}

QSize DetailChip::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int width = std::min(maximumWidth, decorationWidth() + metrics.horizontalAdvance(m_content.text));
    return { width, metrics.height() + 2 * verticalPadding };
}

QString DetailChip::shownText() const
{
    return fontMetrics().elidedText(
        m_content.text, m_content.truncationMode, std::max(0, width() - decorationWidth()));
}

void DetailChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    QColor fill = palette().color(QPalette::Text);
    fill.setAlphaF(0.08);
    painter.fillPath(capsule, fill);

    const int lineHeight = fontMetrics().height();
    int x = horizontalPadding;
    const int top = (height() - lineHeight) / 2;
    if (m_content.icon) {
        QIcon::fromTheme(*m_content.icon).paint(&painter, QRect(x, top, lineHeight, lineHeight));
        x += lineHeight + iconGap;
    }
    const QColor tint = m_content.textTint.isValid() ? m_content.textTint : palette().color(QPalette::Text);
    painter.setPen(tint);
    const QString text = shownText();
    // The elided text is measured, not the full one, so the checkmark follows the drawn text
    // directly.
    const int textWidth = fontMetrics().horizontalAdvance(text);
    painter.drawText(QRect(x, top, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    if (m_content.showsCheckmark) {
        x += textWidth + iconGap;
        QIcon::fromTheme(QStringLiteral("checkmark")).paint(&painter, QRect(x, top, lineHeight, lineHeight));
    }
}

void DetailChip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace tessaly
