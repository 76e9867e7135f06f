#pragma once

#include <QPushButton>

namespace tessaly {

// A main button (CallToAction's colours) that paints with one shared palette per set of colours.
// The style keeps the drawn bevel of a button under a key that includes its palette's identity;
// a palette set on a new button is a new identity even with the same colours, so every window
// built again (the onboarding at each presentation, each of its pages) would draw the bevel's
// antialiased curves again. Painting with the shared palette of the same colours lets the style
// reuse what it drew before.
//
// Its size hint is kept the same way, per text, font, resolution and look.
class CallToActionButton : public QPushButton {
    Q_OBJECT
public:
    explicit CallToActionButton(const QString &text, QWidget *parent = nullptr);

    // The kept palette with the same colours and current group as `palette` (the first such
    // palette seen becomes the kept one).
    static QPalette sharedPalette(const QPalette &palette);

    // QPushButton's size hint, measured once per text, font, resolution and look for the whole
    // program: each new button (every page of the onboarding at each presentation) would shape
    // its text again to measure it.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tessaly
