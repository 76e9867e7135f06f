#include "tessaly/UIKit/ToastHUDStack.h"

#include "tessaly/UIKit/ToastHUDCard.h"

#include <cmath>

namespace tessaly {

ToastHUDStack::ToastHUDStack(ToastHUDModel &model, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
    , m_clock(clock)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Notifications"));
    connect(&model, &ToastHUDModel::itemsChanged, this, &ToastHUDStack::sync);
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

void ToastHUDStack::resizeEvent(QResizeEvent *)
{
    relayout();
}

void ToastHUDStack::sync()
{
    if (!m_model)
        return;
    QHash<QUuid, ToastHUDCard *> kept;
    for (const auto &item : m_model->items()) {
        ToastHUDCard *card = m_cards.take(item.id);
        if (!card) {
            card = new ToastHUDCard(item, *m_model, m_clock, this);
            connect(card, &ToastHUDCard::dragOffsetChanged, this, &ToastHUDStack::relayout);
            card->show();
        }
        kept.insert(item.id, card);
    }
    // A card that left the list is gone at once, with its timer. It is deleted later because
    // the card may be the one whose swipe or timer is running this very change.
    for (ToastHUDCard *gone : std::as_const(m_cards)) {
        gone->stopTimer();
        gone->hide();
        gone->deleteLater();
    }
    m_cards = std::move(kept);
    relayout();
}

void ToastHUDStack::relayout()
{
    const QList<ToastHUDCard *> ordered = cards();
    const int count = int(ordered.size());
    for (int index = 0; index < count; ++index) {
        ToastHUDCard *card = ordered[index];
        const int depth = (count - 1) - index;
        const qreal scale = scaleForDepth(depth);
        QSize size = card->sizeHint().boundedTo(this->size());
        size = QSize(int(std::round(size.width() * scale)), int(std::round(size.height() * scale)));
        // Scaled about the bottom centre, lifted by the depth offset, moved by the drag.
        const int x = (width() - size.width()) / 2 + card->dragOffset().x();
        const int y = height() - size.height() + offsetForDepth(depth) + card->dragOffset().y();
        card->setGeometry(x, y, size.width(), size.height());
        // Oldest at the back, newest on top.
        card->raise();
    }
}

} // namespace tessaly
