/*
 * Turns each change of the toast list into one animated move of all cards. The model's signal runs
 * sync(), which pairs items with cards, gives every card a motion from where it is drawn now to
 * where it belongs, and restarts the shared progress at 0. While the clock animation runs, each
 * tick updates that progress and apply() derives geometry, opacity and stacking order from it.
 * Cards whose item is gone stay in the motion table until the animation ends, and are then removed
 * from it and deleted.
 */
#include "tessaly/UIKit/ToastHUDStack.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/ToastHUDCard.h"

#include <QGraphicsOpacityEffect>

#include <cmath>

namespace tessaly {

namespace {
// A 200 × 50 rectangle at 0.88 becomes 176 × 44, drawn in by 12 px left and right and 3 px above
// and below.
QRectF scaledAboutCentre(const QRectF &rect, qreal scale)
{
    QRectF scaled(0, 0, rect.width() * scale, rect.height() * scale);
    scaled.moveCenter(rect.center());
    return scaled;
}

// Progress is not clamped here, so a value above 1 carries the result past its target.
qreal mix(qreal from, qreal to, double progress)
{
    return from + (to - from) * progress;
}
} // namespace

ToastHUDStack::ToastHUDStack(ToastHUDModel &model, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
    , m_clock(clock)
    , m_change(clock, this)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Notifications"));
    connect(&model, &ToastHUDModel::itemsChanged, this, &ToastHUDStack::sync);
    // Picks up toasts that were in the model before the signal was connected.
    sync();
}

QList<ToastHUDCard *> ToastHUDStack::cards() const
{
    QList<ToastHUDCard *> result;
    if (!m_model)
        return result;
    for (const auto &item : m_model->items()) {
        if (auto *card = m_cards.value(item.id))
            result.append(card);
    }
    return result;
}

QList<ToastHUDCard *> ToastHUDStack::leavingCards() const
{
    QList<ToastHUDCard *> result;
    for (const QPointer<ToastHUDCard> &card : m_leaving) {
        if (card)
            result.append(card);
    }
    return result;
}

qreal ToastHUDStack::opacityOf(const ToastHUDCard *card) const
{
    // The cast only matches the key type of the table; the card is not changed.
    const auto found = m_motions.constFind(const_cast<ToastHUDCard *>(card));
    return found == m_motions.cend() ? 1.0 : placementNow(*found).opacity;
}

void ToastHUDStack::resizeEvent(QResizeEvent *)
{
    // A new size moves the places, not the motion under way.
    const QHash<ToastHUDCard *, Placement> placed = targets();
    // Only the end point is replaced. At rest the progress is 1 and the start has no weight, so
    // the cards jump straight to their new places; in mid-motion they head for the new end.
    // Leaving cards are not among the targets and keep theirs.
    for (auto it = placed.cbegin(); it != placed.cend(); ++it)
        m_motions[it.key()].to = it.value();
    apply();
}

QHash<ToastHUDCard *, ToastHUDStack::Placement> ToastHUDStack::targets() const
{
    QHash<ToastHUDCard *, Placement> placed;
    const QList<ToastHUDCard *> ordered = cards();
    const int count = int(ordered.size());
    for (int index = 0; index < count; ++index) {
        ToastHUDCard *card = ordered[index];
        // The list is oldest first, so the last index is the front card: of three cards, index 0
        // has depth 2 and index 2 has depth 0.
        const int depth = (count - 1) - index;
        const qreal scale = scaleForDepth(depth);
        const QSize full = card->sizeHint().boundedTo(size());
        // Example in a 260 × 180 stack with three cards of 200 × 50: the newest lies at (30, 130)
        // in full size, the next at (36, 125) as 188 × 47, the oldest at (42, 120) as 176 × 44, so
        // each older card shows 5 px above the one before it.
        const QSizeF scaled(std::round(full.width() * scale), std::round(full.height() * scale));
        // Scaled about the bottom centre and lifted by the depth offset.
        placed.insert(card,
            Placement { QRectF(QPointF(std::floor((width() - scaled.width()) / 2),
                                   height() - scaled.height() + offsetForDepth(depth)),
                            scaled),
                1.0 });
    }
    return placed;
}

ToastHUDStack::Placement ToastHUDStack::placementNow(const Motion &motion) const
{
    const QRectF &a = motion.from.rect;
    const QRectF &b = motion.to.rect;
    return Placement { QRectF(mix(a.x(), b.x(), m_progress), mix(a.y(), b.y(), m_progress),
                           mix(a.width(), b.width(), m_progress), mix(a.height(), b.height(), m_progress)),
        mix(motion.from.opacity, motion.to.opacity, m_progress) };
}

void ToastHUDStack::sync()
{
    if (!m_model)
        return;
    // Where everything is drawn at this moment: the start of the new motion.
    QHash<ToastHUDCard *, Placement> now;
    for (auto it = m_motions.cbegin(); it != m_motions.cend(); ++it)
        now.insert(it.key(), placementNow(it.value()));
    // Cards still on their way out go on from where they are.
    for (const QPointer<ToastHUDCard> &leaving : std::as_const(m_leaving)) {
        if (leaving)
            m_motions[leaving].from = now.value(leaving);
    }

    QHash<QUuid, ToastHUDCard *> kept;
    QList<ToastHUDCard *> added;
    for (const auto &item : m_model->items()) {
        // Taking the known cards out of the old table leaves in it exactly those whose item has
        // gone, which the loop further down sends away.
        ToastHUDCard *card = m_cards.take(item.id);
        if (!card) {
            card = new ToastHUDCard(item, *m_model, m_clock, this);
            card->setGraphicsEffect(new QGraphicsOpacityEffect(card));
            // A drag repositions the card through apply() alone, without starting a new motion.
            connect(card, &ToastHUDCard::dragOffsetChanged, this, &ToastHUDStack::apply);
            added.append(card);
        }
        kept.insert(item.id, card);
    }
    // A card that left the list stops its timer and takes no more clicks at once; it stays
    // only to shrink and fade out.
    for (ToastHUDCard *gone : std::as_const(m_cards)) {
        gone->stopTimer();
        gone->setAttribute(Qt::WA_TransparentForMouseEvents);
        const Placement from = now.value(gone);
        // Leaving cards shrink around the centre of the place they are drawn at now, not of the
        // place they were heading for.
        m_motions.insert(gone, Motion { from, Placement { scaledAboutCentre(from.rect, transitionScale), 0 } });
        m_leaving.append(gone);
    }
    // Has to come before targets(), which finds the live cards through this table.
    m_cards = std::move(kept);

    const QHash<ToastHUDCard *, Placement> placed = targets();
    for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
        ToastHUDCard *card = it.key();
        // A new card starts from a smaller, invisible copy of its own target. A card that stays
        // starts from the snapshot, so a change in mid-motion does not make it jump.
        const Placement from = added.contains(card)
            ? Placement { scaledAboutCentre(it.value().rect, transitionScale), 0 }
            : now.value(card, it.value());
        m_motions.insert(card, Motion { from, it.value() });
    }
    for (ToastHUDCard *card : std::as_const(added))
        card->show();

    // Reset only after the snapshot above was taken with the old progress. All motions now have
    // the drawn placement as their start, so the first apply() leaves the cards that were already
    // there where they are.
    m_progress = 0;
    apply();
    const Spring spring = AppMotion::toastChange;
    m_change.start(
        std::chrono::milliseconds(spring.settlingMs()),
        [this, spring](double seconds) {
            m_progress = spring.position(seconds);
            apply();
        },
        [this] {
            // Ends exactly on the targets, whatever value the last tick gave. The leaving cards go
            // before apply(), so that it no longer places them.
            m_progress = 1;
            finishLeaving();
            apply();
        });
}

void ToastHUDStack::finishLeaving()
{
    // Deleted later: the card may be the one whose swipe or timer is running right now.
    for (const QPointer<ToastHUDCard> &card : std::as_const(m_leaving)) {
        if (!card)
            continue;
        // The motion table holds plain pointers, so the entry must go before the card is deleted,
        // or apply() would use a dead card.
        m_motions.remove(card);
        card->hide();
        card->deleteLater();
    }
    m_leaving.clear();
}

void ToastHUDStack::apply()
{
    for (auto it = m_motions.cbegin(); it != m_motions.cend(); ++it) {
        ToastHUDCard *card = it.key();
        const Placement placement = placementNow(it.value());
        // The drag offset is added only here and never stored in a placement, so a snapshot taken
        // during a drag does not count it twice.
        card->setGeometry(placement.rect.toRect().translated(card->dragOffset()));
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect()))
            effect->setOpacity(placement.opacity);
    }
    // Leaving cards at the back, then the live ones oldest first: the newest on top.
    for (const QPointer<ToastHUDCard> &card : std::as_const(m_leaving)) {
        if (card)
            card->lower();
    }
    for (ToastHUDCard *card : cards())
        card->raise();
}

} // namespace tessaly
