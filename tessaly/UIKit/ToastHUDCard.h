#pragma once

#include "Core/Clock.h"
#include "tessaly/UIKit/ClockAnimation.h"
#include "tessaly/UIKit/ToastHUDModel.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace tessaly {

class CopiedToastCard;

// One card of the HUD: the toast card, which the user can swipe away, and which leaves by itself
// 1.6 s after it appeared (on the injected clock; dragging neither pauses nor restarts it).
class ToastHUDCard : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds lifetime { 1600 };
    // A release whose predicted end lies farther than this dismisses the card.
    static constexpr qreal swipeDistance = 60;

    ToastHUDCard(ToastHUDModel::Item item, ToastHUDModel &model, Clock &clock, QWidget *parent = nullptr);

    const ToastHUDModel::Item &item() const { return m_item; }
    CopiedToastCard *card() const { return m_card; }
    QPoint dragOffset() const { return m_dragOffset; }
    QSize sizeHint() const override;

    // The end of a drag: `translation` moved so far, `velocity` in pixels per second at release.
    // Dismisses when the predicted end lies beyond the swipe distance, else springs back to its
    // place with AppMotion::toastReturn, frame by frame on the injected clock.
    void finishDrag(QPointF translation, QPointF velocity);
    // One frame of the spring-back: about 60 a second.
    static constexpr std::chrono::milliseconds returnFrame = ClockAnimation::frame;
    bool isReturning() const { return m_return.isRunning(); }
    // The card left the stack: its own dismissal no longer runs.
    void stopTimer() { m_timer.cancel(); }

Q_SIGNALS:
    void dragOffsetChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setDragOffset(QPoint offset);

    ToastHUDModel::Item m_item;
    QPointer<ToastHUDModel> m_model;
    CopiedToastCard *m_card = nullptr;
    QPoint m_dragOffset;
    QPointF m_pressPosition;
    QPointF m_lastPosition;
    quint64 m_lastTimestamp = 0;
    QPointF m_velocity;
    bool m_dragging = false;
    Clock &m_clock;
    Clock::Handle m_timer;
    // The spring-back to the card's place.
    ClockAnimation m_return;
};

} // namespace tessaly
