#pragma once

#include <QWidget>

namespace tessaly {

// A card for a group of onboarding controls: the content inset 12 px on every side, taking the
// full width, on the glass surface tinted with the accent at 0.06 and outlined with the accent
// stroke.
class OnboardingGlassCard : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    explicit OnboardingGlassCard(QWidget *content, QWidget *parent = nullptr);

    static constexpr int inset = 12;
    static constexpr qreal cornerRadius = 16;

    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
};

} // namespace tessaly
