#include "tessaly/QuickLook/QuickLookWindow.h"

#include "tessaly/QuickLook/LiveTextView.h"
#include "tessaly/QuickLook/QuickLookSizeRule.h"
#include "tessaly/QuickLook/QuickLookZoomableImage.h"
#include "tessaly/UIKit/OwnWindows.h"
#include "tessaly/UIKit/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tessaly {
namespace {

// Calls `changed` whenever the watched widget's layout asks to be done again.
class LayoutWatcher : public QObject {
public:
    LayoutWatcher(std::function<void()> changed, QObject *parent)
        : QObject(parent)
        , m_changed(std::move(changed))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

QuickLookWindow::QuickLookWindow(Dependencies dependencies, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_deps(std::move(dependencies))
    , m_preview(m_deps.preview)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("QuickLookWindow"));
    setWindowTitle(tr("Quick Look"));
    setAccessibleName(tr("Quick Look"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new QuickLookContentView(
        m_preview, m_deps.content, [this] { closeQuickLook(); }, this);
    layout->addWidget(m_content);
    setFocusProxy(m_content);
    // The column's rows come and go as the screenshot's text, tags and state arrive.
    m_content->infoColumn()->installEventFilter(new LayoutWatcher(
        [this] { QMetaObject::invokeMethod(this, &QuickLookWindow::fitToColumn, Qt::QueuedConnection); }, this));
}

QuickLookWindow::~QuickLookWindow()
{
    removeMonitors();
}

QSize QuickLookWindow::contentSizeFor(const Screenshot &shot, std::optional<QRect> anchor) const
{
    QScreen *screen = WindowPlacement::screenOf(anchor);
    const double info = QuickLookSizeRule::infoHeight(shot, QuickLookSizeRule::desktopLineHeights());
    const QSizeF size = QuickLookSizeRule::contentSize(shot,
        screen ? std::optional<QSizeF>(QSizeF(screen->availableGeometry().size())) : std::nullopt,
        screen ? std::optional<double>(screen->devicePixelRatio()) : std::nullopt, info);
    return size.toSize();
}

void QuickLookWindow::present(
    const Screenshot &screenshot, std::optional<QRect> anchor, FeedQuickLookActions actions)
{
    const bool wasShown = isVisible();
    m_content->setActions(std::move(actions));
    m_preview.setShot(screenshot);
    QScreen *screen = WindowPlacement::screenOf(anchor);
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    m_area = area;
    m_anchor = anchor;
    const QSize size = sizeHoldingColumn(screenshot, contentSizeFor(screenshot, anchor), area);
    resize(size);
    QWidget *panel = m_deps.excludedWindow ? m_deps.excludedWindow() : nullptr;
    const QRect panelFrame = panel && panel->isVisible() ? panel->frameGeometry() : QRect();
    // Opened from the panel: the preview, and whatever it opens, count as the panel's windows.
    if (panel && panel->windowHandle()) {
        create();
        windowHandle()->setTransientParent(panel->windowHandle());
    }
    QRect at = anchor.value_or(QRect());
    if (at.isNull())
        at = panelFrame.isNull() ? area : panelFrame;
    else
        // Level with the row, but clear of the panel it lies in.
        at = WindowPlacement::clearOf(at, panelFrame);
    move(WindowPlacement::beside(at, size, area));
    // The copy command reads the Live Text of the preview on screen.
    LiveTextView::setCurrent(m_content->zoomableImage()->liveTextView());
    if (!wasShown) {
        installMonitors();
        show();
        raise();
    }
    m_preview.markPresented();
}

QSize QuickLookWindow::sizeHoldingColumn(const Screenshot &shot, QSize size, QRect area)
{
    // The column below a landscape picture is counted in lines of text; its rows and buttons
    // (the upload's Retry last of all) can stand taller. The window grows by the difference, as
    // far as the screen allows, so that the whole column is in sight and in reach of the pointer
    // instead of scrolled out below the window's edge; the picture keeps the rule's size.
    std::optional<double> infoReserve;
    if (QuickLookSizeRule::isLandscape(shot)) {
        const double counted = QuickLookSizeRule::infoHeight(shot, QuickLookSizeRule::desktopLineHeights());
        const int extra = std::min(int(std::ceil(m_content->infoColumnHeightAt(size.width()) - counted)),
            area.height() - size.height());
        if (extra > 0) {
            size.rheight() += extra;
            infoReserve = counted + extra;
        }
    }
    m_content->setInfoReserve(infoReserve);
    return size;
}

void QuickLookWindow::fitToColumn()
{
    const auto &shot = m_preview.shot();
    if (!isVisible() || !shot)
        return;
    const QSize size = sizeHoldingColumn(*shot, contentSizeFor(*shot, m_anchor), m_area);
    if (size == this->size())
        return;
    resize(size);
    // Taller, it still stands on the screen.
    if (frameGeometry().bottom() > m_area.bottom())
        move(x(), std::max(m_area.top(), y() - (frameGeometry().bottom() - m_area.bottom())));
}

void QuickLookWindow::refresh(const Screenshot &screenshot)
{
    if (m_preview.shot() && m_preview.shot()->id() == screenshot.id())
        m_preview.setShot(screenshot, m_preview.originalPath());
}

void QuickLookWindow::showOriginal(const Screenshot &screenshot, const QString &originalPath)
{
    if (m_preview.shot() && m_preview.shot()->id() == screenshot.id())
        m_preview.showOriginal(originalPath);
}

void QuickLookWindow::closeByProgram()
{
    if (!isVisible())
        return;
    removeMonitors();
    m_isClosing = true;
    hide();
}

void QuickLookWindow::closeQuickLook()
{
    if (!isVisible() || m_isClosing)
        return;
    if (m_closeHook)
        m_closeHook();
    if (isVisible()) {
        removeMonitors();
        m_isClosing = true;
        hide();
    }
}

void QuickLookWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A window manager hides a window for its own reasons (another desktop, a minimised
    // parent); only a real close counts.
    if (event->spontaneous())
        return;
    removeMonitors();
    // Closed without any of our paths (the window manager closed it): the feed must hear of it.
    if (!m_isClosing && m_closeHook)
        m_closeHook();
    m_isClosing = false;
}

void QuickLookWindow::installMonitors()
{
    if (m_monitorsInstalled)
        return;
    m_monitorsInstalled = true;
    qApp->installEventFilter(this);
    m_stateConnection = connect(
        qGuiApp, &QGuiApplication::applicationStateChanged, this, &QuickLookWindow::applicationStateChanged);
}

void QuickLookWindow::removeMonitors()
{
    LiveTextView::setCurrent(nullptr);
    if (!m_monitorsInstalled)
        return;
    m_monitorsInstalled = false;
    qApp->removeEventFilter(this);
    disconnect(m_stateConnection);
}

void QuickLookWindow::applicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        closeQuickLook();
}

bool QuickLookWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+C copies a Live Text selection wherever the focus is; without one the key goes on (to
    // the focused text, or the toolbar's Copy Image).
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_C && isVisible()
            && m_content->copyLiveTextSelection())
            return true;
    }
    // Each press reaches its window first, then the widgets: the window is asked once.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        auto *window = static_cast<QWindow *>(watched);
        // The preview and what it opened, the panel and what was opened from it, the toasts.
        QWidget *excluded = m_deps.excludedWindow ? m_deps.excludedWindow() : nullptr;
        const bool ours = OwnWindows::isPartOf(window, windowHandle())
            || (excluded && OwnWindows::isPartOf(window, excluded->windowHandle()));
        if (!ours)
            closeQuickLook();
    }
    return QWidget::eventFilter(watched, event);
}

void QuickLookWindow::keyPressEvent(QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Space:
            closeQuickLook();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (const auto &navigate = m_content->actions().navigate) {
                navigate(event->key() == Qt::Key_Up ? -1 : 1);
                return;
            }
            break;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace tessaly
