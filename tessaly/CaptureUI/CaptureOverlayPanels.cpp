#include "tessaly/CaptureUI/CaptureOverlayPanels.h"

#include "Platform/Windowing/WindowPositions.h"
#include "tessaly/CaptureUI/RegionSelectionView.h"
#include "tessaly/UIKit/AppCursor.h"

#include <QBackingStore>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <QWidget>

namespace tessaly {

namespace {

// A hidden panel keeps nothing of its last frame: its backing store, a screen's worth of memory
// shared with the X server, is given back until the next use, whose first paint makes it again
// at the window's size (at a cost of about a millisecond).
void releaseBackingStore(QWidget &panel)
{
    if (QBackingStore *store = panel.backingStore(); store && store->size() != QSize(1, 1))
        store->resize(QSize(1, 1));
}

// Shows a panel once out of sight with an overlay view in it and takes both back after the
// view's first frame (or when the panel is wanted sooner). A child of the panel.
class ParkedFirstFrame : public QObject {
public:
    ParkedFirstFrame(QWidget *panel, QRect home, bool translucent)
        : QObject(panel)
        , m_panel(panel)
        , m_home(home)
    {
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
        m_panel->setGeometry(QRect(QPoint(CaptureOverlayPanels::parkedCoordinate, CaptureOverlayPanels::parkedCoordinate),
            home.size()));
        m_view = new RegionSelectionView(m_panel);
        m_view->setGeometry(QRect(QPoint(0, 0), home.size()));
        if (translucent)
            m_view->setLive(true);
        m_view->installEventFilter(this);
        m_panel->show();
        // The overlay's cursor is a picture, and the first press waited on the server where it
        // was the first such cursor the program made: it is made here once. The view's own
        // cursor only reaches the window when the pointer enters it, which it never does here.
        if (QWindow *window = m_panel->windowHandle())
            window->setCursor(AppCursor::crosshair());
    }

    bool isDone() const { return m_done; }

    // Hides the panel, puts it back over its screen and goes.
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        delete m_view.data();
        if (QWindow *window = m_panel->windowHandle())
            window->unsetCursor();
        m_panel->hide();
        releaseBackingStore(*m_panel);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating, false);
        m_panel->setGeometry(m_home);
        deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The frame reaches the server once the paint returns: taken back on the next turn.
        if (watched == m_view && event->type() == QEvent::Paint && !m_done)
            QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget *m_panel;
    QRect m_home;
    QPointer<RegionSelectionView> m_view;
    bool m_done = false;
};

void endWarmUp(QObject *warmUp)
{
    if (auto *parked = dynamic_cast<ParkedFirstFrame *>(warmUp))
        parked->finish();
}

bool isParked(QObject *warmUp)
{
    const auto *parked = dynamic_cast<ParkedFirstFrame *>(warmUp);
    return parked && !parked->isDone();
}

} // namespace

CaptureOverlayPanels::~CaptureOverlayPanels()
{
    for (const Entry &entry : std::as_const(m_entries)) {
        // A lent panel belongs to an overlay still on screen: it goes when that overlay ends.
        if (entry.lent && entry.panel)
            entry.panel->deleteLater();
        else
            delete entry.panel.data();
    }
}

QWidget *CaptureOverlayPanels::makePanel(bool translucent)
{
    auto *panel = new QWidget(nullptr,
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    panel->setObjectName(QStringLiteral("captureOverlayPanel"));
    panel->setAccessibleName(QWidget::tr("Screen capture overlay"));
    panel->setProperty("tessalySharingNone", true);
    // The view covers every pixel: nothing of the window's own background is ever seen.
    panel->setAttribute(Qt::WA_NoSystemBackground);
    if (translucent)
        panel->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

void CaptureOverlayPanels::dropStale()
{
    // Panels of screens that went away go with them.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        Entry &entry = m_entries[i];
        if (!entry.panel || (!entry.screen && !entry.lent)) {
            delete entry.panel.data();
            m_entries.removeAt(i);
        }
    }
}

void CaptureOverlayPanels::releaseOtherKind(QScreen *screen, bool translucent)
{
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry &entry = m_entries[i];
        if (!entry.lent && entry.screen == screen && entry.translucent != translucent) {
            delete entry.panel.data();
            m_entries.removeAt(i);
        }
    }
}

void CaptureOverlayPanels::prepare(QScreen *screen, bool translucent)
{
    // Out of sight needs a position the desktop grants: elsewhere the first frame would show.
    if (!screen || !WindowPositions::granted())
        return;
    dropStale();
    releaseOtherKind(screen, translucent);
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.lent && entry.screen == screen && entry.translucent == translucent)
            return;
    }
    QWidget *panel = makePanel(translucent);
    panel->winId();
    auto *warmUp = new ParkedFirstFrame(panel, screen->geometry(), translucent);
    m_entries.append(Entry { screen, translucent, panel, false, warmUp });
}

QWidget *CaptureOverlayPanels::take(QScreen *screen, bool translucent)
{
    dropStale();
    releaseOtherKind(screen, translucent);
    QWidget *panel = nullptr;
    for (Entry &entry : m_entries) {
        if (!entry.lent && entry.screen == screen && entry.translucent == translucent) {
            // Wanted before its first frame came: taken back now, and shown for real.
            endWarmUp(entry.warmUp);
            entry.lent = true;
            panel = entry.panel;
            break;
        }
    }
    if (!panel) {
        panel = makePanel(translucent);
        m_entries.append(Entry { screen, translucent, panel, true });
    }
    return panel;
}

bool CaptureOverlayPanels::isWarmingUp(const QWidget *panel) const
{
    for (const Entry &entry : m_entries) {
        if (entry.panel == panel)
            return isParked(entry.warmUp);
    }
    return false;
}

void CaptureOverlayPanels::giveBack(QWidget *panel)
{
    if (!panel)
        return;
    panel->hide();
    releaseBackingStore(*panel);
    for (Entry &entry : m_entries) {
        if (entry.panel == panel) {
            entry.lent = false;
            return;
        }
    }
    panel->deleteLater();
}

} // namespace tessaly
