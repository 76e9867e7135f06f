/*
 * Covers the parent widget with a translucent black layer and centres a card on it that holds a
 * busy indicator and a label. The constructor builds the card and takes the parent's current size;
 * from then on the event filter copies each resize of the parent to the overlay. That in turn
 * triggers resizeEvent(), which centres the card again.
 */
#include "tessaly/Stacks/SharePreparingOverlay.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// The card under the spinner: a rounded rectangle in the card colour. The spinner takes the
// palette's highlight, the accent colour.
class OverlayCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(path, palette().color(QPalette::Base));
    }
};

} // namespace

SharePreparingOverlay::SharePreparingOverlay(QWidget *parent)
    : QWidget(parent)
{
    // Qt then fills no background of its own, so the parent's content shows through the dimming.
    setAttribute(Qt::WA_NoSystemBackground);
    m_card = new OverlayCard(this);
    auto *stack = new QVBoxLayout(m_card);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(12);

    m_spinner = new QProgressBar(m_card);
    m_spinner->setRange(0, 0); // indeterminate
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(120);
    m_spinner->setAccessibleName(tr("Preparing to Share…"));
    stack->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_label = new QLabel(tr("Preparing to Share…"), m_card);
    m_label->setTextFormat(Qt::PlainText);
    QFont footnote = m_label->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    footnote.setWeight(QFont::Medium);
    m_label->setFont(footnote);
    // QLabel draws with WindowText, but the card is filled with Base, whose matching text colour
    // is Text; hence the swap.
    QPalette ink = m_label->palette();
    ink.setColor(QPalette::WindowText, palette().color(QPalette::Text));
    m_label->setPalette(ink);
    stack->addWidget(m_label, 0, Qt::AlignHCenter);

    if (parent) {
        parent->installEventFilter(this);
        // The filter reports later resizes alone, so the starting size is taken here.
        setGeometry(parent->rect());
    }
    raise();
}

void SharePreparingOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the card within the overlay, so it must be sized before its position is
    // worked out. An overlay 800 wide with a card 200 wide puts it at x = 300.
    m_card->adjustSize();
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void SharePreparingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 64)); // black at 25 %
}

bool SharePreparingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is watched, not consumed: the parent still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace tessaly
