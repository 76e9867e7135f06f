#include "tessaly/CaptureUI/CaptureOverlayPanels.h"

#include <QBackingStore>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace tessaly {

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

void CaptureOverlayPanels::prepare(QScreen *screen, bool translucent)
{
    if (!screen)
        return;
    dropStale();
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.lent && entry.screen == screen && entry.translucent == translucent)
            return;
    }
    QWidget *panel = makePanel(translucent);
    panel->setGeometry(screen->geometry());
    panel->winId();
    // Painted into without a flush: nothing reaches the screen, and the pages are touched now
    // instead of during the first frame. The same size later keeps the same backing store.
    if (QBackingStore *store = panel->backingStore()) {
        const QRect area(QPoint(0, 0), panel->size());
        store->resize(area.size());
        store->beginPaint(area);
        if (QPaintDevice *device = store->paintDevice()) {
            QPainter painter(device);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(area, Qt::transparent);
        }
        store->endPaint();
    }
    m_entries.append(Entry { screen, translucent, panel, false });
}

QWidget *CaptureOverlayPanels::take(QScreen *screen, bool translucent)
{
    dropStale();
    QWidget *panel = nullptr;
    for (Entry &entry : m_entries) {
        if (!entry.lent && entry.screen == screen && entry.translucent == translucent) {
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

void CaptureOverlayPanels::giveBack(QWidget *panel)
{
    if (!panel)
        return;
    panel->hide();
    for (Entry &entry : m_entries) {
        if (entry.panel == panel) {
            entry.lent = false;
            return;
        }
    }
    panel->deleteLater();
}

} // namespace tessaly
