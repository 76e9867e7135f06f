#pragma once

#include "tessaly/UIKit/ToastHUDModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace tessaly {

class Clock;
class ToastHUDCard;

// The cards of the model stacked at the bottom centre: the newest in front at full size, each
// older one 8 px higher and 6 % smaller, so that it peeks out above.
class ToastHUDStack : public QWidget {
    Q_OBJECT
public:
    ToastHUDStack(ToastHUDModel &model, Clock &clock, QWidget *parent = nullptr);

    // The cards in model order (oldest first).
    QList<ToastHUDCard *> cards() const;

    // Vertical offset and scale of the card at `depth` (0 = newest).
    static int offsetForDepth(int depth) { return -8 * depth; }
    static qreal scaleForDepth(int depth) { return 1.0 - 0.06 * depth; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void relayout();

    QPointer<ToastHUDModel> m_model;
    Clock &m_clock;
    QHash<QUuid, ToastHUDCard *> m_cards;
};

} // namespace tessaly
