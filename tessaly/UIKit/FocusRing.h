#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tessaly {

// A ring drawn inside a button while it has the keyboard, over whatever the style painted: the
// call-to-action colours leave the style's own focus frame (drawn in the accent colour, and only
// after a Tab) invisible on an accent-filled button, so a keyboard user could not see which button
// Return or Space would press. The ring takes the button's text colour, which contrasts with its
// fill by design, in light and dark palettes alike. Main thread.
class FocusRing : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 2;

    // Rings every button under `root` (root included) that exists now.
    static void install(QWidget *root);
    // The one filter every ringed button shares (main thread).
    static FocusRing &shared();

Q_SIGNALS:
    // The ring went on screen for the first time since `button` took the keyboard.
    void ringDrawn(QWidget *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    QPointer<QWidget> m_announced;
};

} // namespace tessaly
