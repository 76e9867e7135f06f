/*
 * Draws the progress row from a step count, a current index and a pill position that may lie
 * between two indexes. setState() stores the new state and may start an animation, which then
 * moves the position and asks for repaints. The geometry helpers take the position as an argument,
 * so the same code lays out the row at rest and during a slide. Painting goes straight to the
 * widget while the pill slides and through a kept picture once it rests.
 */
#include "tessaly/Onboarding/OnboardingPageDots.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/KeptDrawing.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tessaly {

OnboardingPageDots::OnboardingPageDots(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingPageDots"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(label(0, 0));
}

QString OnboardingPageDots::label(int currentIndex, int count)
{
    // The index counts from zero and the text from one: label(2, 5) reads "step 3 of 5".
    return tr("Onboarding progress, step %1 of %2").arg(currentIndex + 1).arg(count);
}

void OnboardingPageDots::setState(int count, int currentIndex, bool slide)
{
    const int from = m_current;
    // The pill slides only within an unchanged row and between two existing dots. With another
    // count the slots themselves move, so it jumps.
    const bool moves = slide && count == m_count && currentIndex != from && from >= 0 && from < m_count
        && currentIndex >= 0 && currentIndex < count;
    // A slide that is interrupted continues from where the pill is drawn. Going from 1 to 2 and
    // sent to 3 at position 1.6, it starts at 1.6 and not at 2. This must be read before the
    // delete below, which clears m_move.
    const qreal start = m_move ? m_position : qreal(from);
    // Removes the old animation so it can't write m_position any more. Calling again with the same
    // index therefore ends a running slide at its target.
    delete m_move.data();
    m_count = std::max(count, 0);
    m_current = currentIndex;
    m_position = currentIndex;
    setAccessibleName(label(currentIndex, count));
    if (moves) {
        auto *move = new QVariantAnimation(this);
        move->setStartValue(start);
        move->setEndValue(qreal(currentIndex));
        move->setDuration(pillMoveMs);
        // A spring that settles with a slight overshoot.
        QEasingCurve spring(QEasingCurve::OutBack);
        spring.setOvershoot(0.8);
        move->setEasingCurve(spring);
        connect(move, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_position = value.toReal();
            update();
        });
        connect(move, &QAbstractAnimation::finished, this, [this] {
            m_position = m_current;
            update();
        });
        m_move = move;
        // The position was set to the target above; put it back so a paint before the first
        // animation step doesn't show the pill already there.
        m_position = start;
        move->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The preferred width depends on the count and on whether a pill is shown.
    updateGeometry();
    update();
}

qreal OnboardingPageDots::slotWidth(int index, qreal position) const
{
    // The pill's extra width goes to the dots it lies on, in proportion.
    const qreal share = std::max<qreal>(0, 1 - std::abs(index - position));
    // At position 2.25 slot 2 has share 0.75 and width 17, slot 3 has share 0.25 and width 11.
    // Together they make 28, the same as one pill and one dot at rest, so the row's ends stay
    // still.
    return inactiveDotWidth + (activeDotWidth - inactiveDotWidth) * share;
}

qreal OnboardingPageDots::slotLeft(int index, qreal position) const
{
    const QSize natural = sizeHint();
    // Centres the row, then adds up the slots before this one. With 3 dots, the pill on 0 and a
    // width of 100, the row is 52 wide and starts at 24; slot 1 starts at 24 + 20 + 8 = 52.
    qreal x = (width() - natural.width()) / 2.0;
    for (int i = 0; i < index; ++i)
        x += slotWidth(i, position) + spacing;
    return x;
}

QRectF OnboardingPageDots::pillAt(qreal position) const
{
    if (m_count == 0 || m_current < 0 || m_current >= m_count)
        return {};
    // The spring overshoots, so the position can pass either end of the row. The clamps keep both
    // neighbours on real dots.
    const int below = std::clamp(int(std::floor(position)), 0, m_count - 1);
    const int above = std::clamp(below + 1, 0, m_count - 1);
    // The pill's left edge is blended between the two slots: at 2.25 it lies a quarter of the way
    // from slot 2 to slot 3.
    const qreal t = std::clamp<qreal>(position - below, 0, 1);
    const qreal y = (height() - dotHeight) / 2.0;
    const qreal left = slotLeft(below, position) * (1 - t) + slotLeft(above, position) * t;
    return QRectF(left, y, activeDotWidth, dotHeight);
}

QRectF OnboardingPageDots::pillRect() const
{
    return pillAt(m_position);
}

void OnboardingPageDots::paintRow(QPainter &painter, qreal position) const
{
    QColor faint = AppColor::secondary();
    faint.setAlphaF(0.3);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal y = (height() - dotHeight) / 2.0;
    for (int i = 0; i < m_count; ++i) {
        const qreal slot = slotWidth(i, position);
        // The dot is centred in its slot. It is drawn under the pill too, which then covers it.
        const QRectF dot(slotLeft(i, position) + (slot - inactiveDotWidth) / 2.0, y, inactiveDotWidth, dotHeight);
        painter.setBrush(faint);
        painter.drawRoundedRect(dot, dotHeight / 2.0, dotHeight / 2.0);
    }
    const QRectF pill = pillAt(position);
    if (!pill.isEmpty()) {
        painter.setBrush(AppColor::accent());
        painter.drawRoundedRect(pill, dotHeight / 2.0, dotHeight / 2.0);
    }
}

QSize OnboardingPageDots::sizeHint() const
{
    // Without this the spacing term would be negative for an empty row.
    if (m_count == 0)
        return { 0, dotHeight };
    const bool hasActive = m_current >= 0 && m_current < m_count;
    // Three dots with a pill need 24 + 12 + 16 = 52; without one, 40.
    const int width = m_count * inactiveDotWidth + (hasActive ? activeDotWidth - inactiveDotWidth : 0)
        + (m_count - 1) * spacing;
    return { width, dotHeight };
}

void OnboardingPageDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Frames of a slide are not kept: the key below holds the index but no position between two.
    if (m_move) {
        paintRow(painter, m_position);
        return;
    }
    // The same row at rest at the same size and colours is the same picture: drawn once, then
    // kept (its antialiased pills cost more than the rest of the row).
    QColor faint = AppColor::secondary();
    // Must match the colour made in paintRow(); here it serves only the key.
    faint.setAlphaF(0.3);
    const QColor accent = AppColor::accent();
    // Whatever changes the picture has to be in the key or the arguments after it. A new input to
    // paintRow() that is left out would bring back an outdated row.
    const QPixmap row = KeptDrawing::get(QStringLiteral("tessaly/onboarding-dots/%1/%2/%3/%4")
                                             .arg(m_count)
                                             .arg(m_current)
                                             .arg(faint.rgba())
                                             .arg(accent.rgba()),
        size(), devicePixelRatioF(), KeptDrawing::groundUnder(this),
        [&](QPainter &kept) { paintRow(kept, m_current); });
    painter.drawPixmap(0, 0, row);
}

} // namespace tessaly
