#include "tessaly/Panel/PanelOutOfSight.h"

#include <QBackingStore>
#include <QWidget>
#include <QWindow>

namespace tessaly {

PanelOutOfSight PanelOutOfSight::map(QWidget &window, const QPoint &origin, const QSize &size)
{
    window.winId();
    PanelOutOfSight saved;
    saved.showedWithoutActivating = window.testAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Past the window manager, which would pull a window it manages partly back onto the screen
    // and might give it the focus: the desktop maps it exactly where it is put.
    QWindow *handle = window.windowHandle();
    saved.flags = handle->flags();
    handle->setFlags(saved.flags | Qt::BypassWindowManagerHint);
    // A place no screen reaches, so nothing appears.
    window.setGeometry(QRect(origin, size));
    window.show();
    // The first paint of a window sizes its backing store, which sets up the image shared with
    // the X server and waits for it; done here, the first reveal only paints. Nothing of this
    // shows: the window's first exposure repaints all of it.
    if (QBackingStore *store = window.backingStore()) {
        const QRect all(QPoint(), window.size());
        if (store->size() != all.size())
            store->resize(all.size());
        store->beginPaint(all);
        store->endPaint();
        store->flush(all);
    }
    return saved;
}

void PanelOutOfSight::unmap(QWidget &window) const
{
    window.setAttribute(Qt::WA_ShowWithoutActivating, showedWithoutActivating);
    // Back under the window manager: unmapped first, as the desktop only lets an unmapped
    // window change that.
    window.hide();
    if (QWindow *handle = window.windowHandle())
        handle->setFlags(flags);
}

} // namespace tessaly
