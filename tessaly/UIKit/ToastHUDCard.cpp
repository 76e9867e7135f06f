#include "tessaly/UIKit/ToastHUDCard.h"

#include "Core/Clock.h"
#include "tessaly/UIKit/CopiedToastCard.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

namespace tessaly {

namespace {
// A drag starts after this many pixels.
constexpr qreal minimumDragDistance = 10;
// How far a release's velocity carries the card on: the deceleration of a flick, as the
// original's predicted end translation assumes.
constexpr qreal projectionSeconds = 0.2;
} // namespace

ToastHUDCard::ToastHUDCard(ToastHUDModel::Item item, ToastHUDModel &model, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_model(&model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new CopiedToastCard(m_item.kind, m_item.action, this);
    layout->addWidget(m_card);
    setAccessibleName(m_item.kind.title());

    const QUuid id = m_item.id;
    QPointer<ToastHUDModel> weakModel = &model;
    // Tied to this card: a card that left the stack earlier drops its timer with it.
    m_timer = clock.scheduleAfter(lifetime, this, [weakModel, id] {
        if (weakModel)
            weakModel->dismiss(id);
    });
}

QSize ToastHUDCard::sizeHint() const
{
    return m_card->sizeHint().expandedTo(m_card->minimumCardSize());
}

void ToastHUDCard::finishDrag(QPointF translation, QPointF velocity)
{
    const QPointF predicted = translation + velocity * projectionSeconds;
    if (std::hypot(predicted.x(), predicted.y()) > swipeDistance) {
        if (m_model)
            m_model->dismiss(m_item.id);
        return;
    }
    setDragOffset(QPoint());
}

void ToastHUDCard::mousePressEvent(QMouseEvent *event)
{
    m_pressPosition = event->globalPosition();
    m_lastPosition = m_pressPosition;
    m_lastTimestamp = event->timestamp();
    m_velocity = {};
    m_dragging = false;
    event->accept();
}

void ToastHUDCard::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF position = event->globalPosition();
    const QPointF translation = position - m_pressPosition;
    if (!m_dragging && std::hypot(translation.x(), translation.y()) < minimumDragDistance)
        return;
    m_dragging = true;
    const quint64 stamp = event->timestamp();
    if (stamp > m_lastTimestamp)
        m_velocity = (position - m_lastPosition) * (1000.0 / qreal(stamp - m_lastTimestamp));
    m_lastPosition = position;
    m_lastTimestamp = stamp;
    setDragOffset(translation.toPoint());
}

void ToastHUDCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // A pause before letting go leaves no momentum.
    const QPointF velocity = event->timestamp() - m_lastTimestamp > 100 ? QPointF() : m_velocity;
    finishDrag(event->globalPosition() - m_pressPosition, velocity);
}

void ToastHUDCard::setDragOffset(QPoint offset)
{
    if (offset == m_dragOffset)
        return;
    m_dragOffset = offset;
    Q_EMIT dragOffsetChanged();
}

} // namespace tessaly
