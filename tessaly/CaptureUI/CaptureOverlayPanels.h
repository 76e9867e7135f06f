#pragma once

#include <QList>
#include <QPointer>

class QScreen;
class QWidget;

namespace tessaly {

// The selection overlay's full-screen windows, kept hidden between captures and shown again on
// the next one. A new full-screen window costs a fresh backing store on every press: at
// 3840x2160 that is 33 MB of memory the first paint faults in page by page, which took most of
// the time from the hot key to the overlay's first frame. Reused, the window's native surface
// and its backing store are already there. One opaque and one translucent window per screen
// (translucency is fixed when the native window is made). Main thread.
class CaptureOverlayPanels {
public:
    CaptureOverlayPanels() = default;
    ~CaptureOverlayPanels();
    CaptureOverlayPanels(const CaptureOverlayPanels &) = delete;
    CaptureOverlayPanels &operator=(const CaptureOverlayPanels &) = delete;

    // A hidden frameless full-screen window for `screen` (translucent over a compositor, or
    // opaque), with a vertical layout without margins and no other children than those the
    // last user left to be deleted. Lent until giveBack().
    QWidget *take(QScreen *screen, bool translucent);
    // Makes an idle panel for `screen` ready ahead of take() when there is none: its native
    // window and its backing store, painted once off screen so its memory is in place.
    void prepare(QScreen *screen, bool translucent);
    // Hides `panel` and keeps it for the next take(); a panel not made here is deleted later.
    void giveBack(QWidget *panel);

    // A panel made without a pool: the same window, owned by the caller.
    static QWidget *makePanel(bool translucent);

private:
    struct Entry {
        QPointer<QScreen> screen;
        bool translucent = false;
        QPointer<QWidget> panel;
        bool lent = false;
    };
    void dropStale();

    QList<Entry> m_entries;
};

} // namespace tessaly
