#pragma once

#include <QWidget>

namespace tessaly {

// The line above the capture shortcuts saying that a capture also starts by a click, with two
// small drawings of where: the tray with Tessaly's icon highlighted, and the panel's top bar with
// its three capture buttons. Each drawing is one accessible element named by its caption.
class ShortcutLocationHint : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutLocationHint(QWidget *parent = nullptr);
};

} // namespace tessaly
