/*
 * Keeps the whole string apart from the cut one that QLabel holds: the size hints measure the
 * whole, and elide() cuts it to the present width after a new text, a resize, or a font or style
 * change.
 */
#include "tessaly/UIKit/MiddleElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace tessaly {

MiddleElidedLabel::MiddleElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MiddleElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
    updateGeometry();
}

QSize MiddleElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    // Measured from m_full: measured from the cut text, a label once narrowed would never ask for
    // its width back.
    return { metrics.horizontalAdvance(m_full) + margins.left() + margins.right() + 2 * margin(),
        metrics.height() + margins.top() + margins.bottom() + 2 * margin() };
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSize whole = sizeHint();
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("/ab\u2026yz/")) + margins.left()
        + margins.right() + 2 * margin();
    // A text shorter than the sample needs just its own width, so the minimum never exceeds the
    // hint.
    return { std::min(few, whole.width()), whole.height() };
}

void MiddleElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        elide();
        updateGeometry();
    }
}

void MiddleElidedLabel::elide()
{
    // The text as it fits the width the label has now; the layout gave it the most it could.
    const QString shown
        = fontMetrics().elidedText(m_full, Qt::ElideMiddle, contentsRect().width() - 2 * margin());
    // QLabel::setText updates the geometry, so an equal text is not set again during a resize.
    if (shown != text())
        QLabel::setText(shown);
}

} // namespace tessaly
