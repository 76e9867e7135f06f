#pragma once

#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>



namespace tessaly {

// The row of progress dots under the onboarding pages: one dot per step, the current one drawn
// as a wider accent pill that slides from dot to dot when the step changes (a short spring; at once
// with reduce motion on). One element for assistive technology: "Onboarding progress, step n of m".
class OnboardingPageDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotHeight = 8;
    static constexpr int activeDotWidth = 20;
    static constexpr int inactiveDotWidth = 8;
    static constexpr int spacing = 8;
    static constexpr int pillMoveMs = 350;

    explicit OnboardingPageDots(QWidget *parent = nullptr);

    int count() const { return m_count; }
    int currentIndex() const { return m_current; }
    // A negative count draws nothing; an index outside the dots highlights none. With `slide`, a
    // new index of the same count moves the pill there instead of jumping.
    void setState(int count, int currentIndex, bool slide = false);
    // Where the pill is drawn now, in the widget; empty without one.
    QRectF pillRect() const;
    // The running slide, else null.
    QVariantAnimation *pillMove() const { return m_move; }

    static QString label(int currentIndex, int count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The pill's place and each dot's slot with the pill at `position` (an index, or between two
    // while it slides: the two dots share its extra width).
    QRectF pillAt(qreal position) const;
    qreal slotWidth(int index, qreal position) const;
    qreal slotLeft(int index, qreal position) const;
    void paintRow(QPainter &painter, qreal position) const;

    int m_count = 0;
    int m_current = 0;
    // The pill's position in index units: the current index, or between two while it slides.
    qreal m_position = 0;
    QPointer<QVariantAnimation> m_move;
};

} // namespace tessaly
