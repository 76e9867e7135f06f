#pragma once

#include "tessaly/UIKit/ClockAnimation.h"
#include "tessaly/UIKit/ToastHUDModel.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace tessaly {

class Clock;
class ToastHUDCard;

// The cards of the model stacked at the bottom centre: the newest in front at full size, each
// older one 8 px higher and 6 % smaller, so that it peeks out above. Every change of the list
// moves the cards to their new places on the toast spring (AppMotion::toastChange, on the
// injected clock); a new card grows in from 88 % and fades in, a card that left shrinks to 88 %
// and fades out before it goes. A drag moves its card at once.
class ToastHUDStack : public QWidget {
    Q_OBJECT
public:
    ToastHUDStack(ToastHUDModel &model, Clock &clock, QWidget *parent = nullptr);

    // The cards in model order (oldest first); cards on their way out are not among them.
    QList<ToastHUDCard *> cards() const;
    // Cards that left the list and are still fading out.
    QList<ToastHUDCard *> leavingCards() const;
    // The opacity a card is drawn with now (1 for a card that is not in the stack).
    qreal opacityOf(const ToastHUDCard *card) const;
    bool isMoving() const { return m_change.isRunning(); }

    // Vertical offset and scale of the card at `depth` (0 = newest).
    static int offsetForDepth(int depth) { return -8 * depth; }
    static qreal scaleForDepth(int depth) { return 1.0 - 0.06 * depth; }
    // The scale a card grows from when it comes and shrinks to when it goes.
    static constexpr qreal transitionScale = 0.88;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placement {
        QRectF rect; // without the drag offset
        qreal opacity = 1;
    };
    struct Motion {
        Placement from;
        Placement to;
    };

    void sync();
    // Where each live card belongs in the stack now.
    QHash<ToastHUDCard *, Placement> targets() const;
    Placement placementNow(const Motion &motion) const;
    void apply();
    void finishLeaving();

    QPointer<ToastHUDModel> m_model;
    Clock &m_clock;
    QHash<QUuid, ToastHUDCard *> m_cards;
    QHash<ToastHUDCard *, Motion> m_motions;
    QList<QPointer<ToastHUDCard>> m_leaving;
    ClockAnimation m_change;
    // The toast spring's position in the running change, 1 when settled.
    double m_progress = 1;
};

} // namespace tessaly
