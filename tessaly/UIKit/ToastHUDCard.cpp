#include "tessaly/UIKit/ToastHUDCard.h"

#include "Core/Clock.h"
#include "tessaly/UIKit/CopiedToastCard.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

// A card is an alert to assistive technology, so a screen reader reads its title when it appears.
QAccessibleInterface *alertFactory(const QString &, QObject *object)
{
    if (auto *card = qobject_cast<ToastHUDCard *>(object))
        return new QAccessibleWidget(card, QAccessible::AlertMessage);
    return nullptr;
}
} // namespace

ToastHUDCard::ToastHUDCard(ToastHUDModel::Item item, ToastHUDModel &model, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_model(&model)
    , m_clock(clock)
    , m_return(clock, this)
{
    static const bool alertRoleInstalled = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(alertRoleInstalled);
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
    const QPointF from(m_dragOffset);
    const Spring &spring = AppMotion::toastReturn;
    m_return.start(std::chrono::milliseconds(spring.settlingMs()),
        [this, from, spring](double seconds) { setDragOffset((from * (1.0 - spring.position(seconds))).toPoint()); },
        [this] { setDragOffset(QPoint()); });
}

void ToastHUDCard::mousePressEvent(QMouseEvent *event)
{
    // Caught while springing back: the drag goes on from where the card is.
    m_return.stop();
    m_pressPosition = event->globalPosition() - QPointF(m_dragOffset);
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
    if (!m_dragging && m_dragOffset.isNull() && std::hypot(translation.x(), translation.y()) < minimumDragDistance)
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
    if (!m_dragging) {
        // Caught while springing back and let go without moving: it springs back from there.
        if (!m_dragOffset.isNull())
            finishDrag(QPointF(m_dragOffset), {});
        return;
    }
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
