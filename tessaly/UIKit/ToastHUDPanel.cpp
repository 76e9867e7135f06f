/*
 * Builds the toast window: flags, attributes and size first, then a single card stack that fills
 * it edge to edge and works on the model and clock passed in.
 */
#include "tessaly/UIKit/ToastHUDPanel.h"
#include "tessaly/UIKit/UncompositedShape.h"

#include "tessaly/UIKit/ToastHUDStack.h"

#include <QVBoxLayout>

namespace tessaly {

ToastHUDPanel::ToastHUDPanel(ToastHUDModel &model, Clock &clock)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Must follow the translucency attribute: without a compositing manager this call turns that
    // attribute off again and cuts the window to what it paints.
    UncompositedShape::follow(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(tr("Tessaly notifications"));
    setAccessibleName(tr("Notifications"));
    setFixedSize(contentSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new ToastHUDStack(model, clock, this);
    layout->addWidget(m_stack);
}

} // namespace tessaly
