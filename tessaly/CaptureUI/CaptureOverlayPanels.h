#pragma once

#include <QList>
#include <QPointer>

class QObject;
class QScreen;
class QWidget;

namespace tessaly {

// The selection overlay's full-screen windows, kept hidden between captures and shown again on
// the next one. A new full-screen window costs a fresh backing store on every press: at
// 3840x2160 that is 33 MB of memory the first paint faults in page by page, which took most of
// the time from the hot key to the overlay's first frame. Reused, the window's native surface
// and its backing store are already there. One opaque and one translucent window per screen
// (translucency is fixed when the native window is made), but only one of them kept idle: the
// kind a capture shows is the kind the next one shows until a compositor comes or goes, and
// each idle window holds a screen-sized backing store (33 MB at 3840x2160). Main thread.
class CaptureOverlayPanels {
public:
    CaptureOverlayPanels() = default;
    ~CaptureOverlayPanels();
    CaptureOverlayPanels(const CaptureOverlayPanels &) = delete;
    CaptureOverlayPanels &operator=(const CaptureOverlayPanels &) = delete;

    // A hidden frameless full-screen window for `screen` (translucent over a compositor, or
    // opaque), with a vertical layout without margins and no other children than those the
    // last user left to be deleted. Lent until giveBack(). An idle window of the other kind
    // for `screen` is released.
    QWidget *take(QScreen *screen, bool translucent);
    // Makes an idle panel for `screen` ready ahead of take() when there is none: its native
    // window is mapped once where no screen is (without focus, past the window manager), gets
    // its first frame with an overlay view drawn in it, and is hidden again, so the first press
    // finds the first map (the compositor's and the server's part of it) done, as later presses
    // do. An idle window gives its backing store back (its next paint makes it again). An idle
    // window of the other kind for `screen` is released.
    void prepare(QScreen *screen, bool translucent);
    // Hides `panel` and keeps it for the next take(); a panel not made here is deleted later.
    void giveBack(QWidget *panel);

    // The panels made here and not yet deleted, idle or lent.
    qsizetype count() const { return m_entries.size(); }
    // Whether `panel` is still shown out of sight for its first frame.
    bool isWarmingUp(const QWidget *panel) const;

    // Where a panel is shown for its first frame: no screen reaches this far.
    static constexpr int parkedCoordinate = -20000;

    // A panel made without a pool: the same window, owned by the caller.
    static QWidget *makePanel(bool translucent);

private:
    struct Entry {
        QPointer<QScreen> screen;
        bool translucent = false;
        QPointer<QWidget> panel;
        bool lent = false;
        // The first frame out of sight, until it has been drawn.
        QPointer<QObject> warmUp;
    };
    void dropStale();
    // Deletes the idle panels of `screen` that are not of the kind `translucent`.
    void releaseOtherKind(QScreen *screen, bool translucent);

    QList<Entry> m_entries;
};

} // namespace tessaly
