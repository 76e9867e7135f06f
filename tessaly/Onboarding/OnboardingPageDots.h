#pragma once

#include <QWidget>

namespace tessaly {

// The row of progress dots under the onboarding pages: one dot per step, the current one drawn
// as a wider accent pill. One element for assistive technology: "Onboarding progress, step n of m".
class OnboardingPageDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotHeight = 8;
    static constexpr int activeDotWidth = 20;
    static constexpr int inactiveDotWidth = 8;
    static constexpr int spacing = 8;

    explicit OnboardingPageDots(QWidget *parent = nullptr);

    int count() const { return m_count; }
    int currentIndex() const { return m_current; }
    // A negative count draws nothing; an index outside the dots highlights none.
    void setState(int count, int currentIndex);

    static QString label(int currentIndex, int count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
    int m_current = 0;
};

} // namespace tessaly
