/*
 * Shows the hint panel and the outline of a scrolling capture, and notices when the user is done.
 * Showing the hint makes it current, grabs Escape and starts the idle watch before the panel is
 * placed, so a capture without a panel can still end. Stop, Escape, the idle check and calls
 * through the current hint all meet in finish(), which acts once and emits finished(). Both
 * windows are given root pixels and convert them to logical coordinates, in which Qt places
 * widgets.
 */
#include "tessaly/CaptureUI/ScrollingCaptureHintWindow.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/HotKeys/KeyGrabber.h"
#include "Platform/InputIdle/InputIdle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

namespace {

constexpr uint32_t escapeKeysym = 0xff1b;
// Without the focus, these windows leave keyboard scrolling with the content being captured.
constexpr Qt::WindowFlags floatingFlags
    = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

// Logical coordinates of a rectangle in root pixels, and the screen that shows it.
QScreen *screenOf(QRect pixels)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        const double ratio = screen->devicePixelRatio();
        // Only the size is scaled; the origin is taken as it stands. A screen at (1920, 0) of 1280
        // × 720 with ratio 1.5 covers 1920 × 1080 root pixels from (1920, 0).
        const QRect native(screen->geometry().topLeft(), screen->geometry().size() * ratio);
        if (native.contains(pixels.center()))
            return screen;
    }
    // Reached when the centre lies on no screen; the result is null when there is no screen at
    // all.
    return QGuiApplication::primaryScreen();
}

// Scales the offset from the screen's origin, not the origin itself: with the origin at (1920, 0)
// and ratio 1.5, pixel (2220, 150) becomes (2120, 100). Fractions are rounded outwards, so the
// result still covers the whole area. A null screen counts as ratio 1 and returns before it is
// dereferenced.
QRect logical(QRect pixels, const QScreen *screen)
{
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    if (ratio == 1.0)
        return pixels;
    const QPoint origin = screen->geometry().topLeft();
    const QPointF local = QPointF(pixels.topLeft() - origin) / ratio;
    return QRectF(QPointF(origin) + local, QSizeF(pixels.size()) / ratio).toAlignedRect();
}

} // namespace

ScrollingHintPlacement ScrollingHintPlacement::place(QRect region, QRect visible)
{
    const int w = panelWidth;
    const int h = panelHeight;
    // Edges are exclusive (x + width), unlike QRect::right(), which is one less.
    const int regionRight = region.x() + region.width();
    const int regionBottom = region.y() + region.height();
    const int visibleRight = visible.x() + visible.width();
    const int visibleBottom = visible.y() + visible.height();
    // Centred on the region, then pushed back inside the visible area: a region at x = 0, 100
    // wide, gives 50 - 160 = -110, which becomes 0.
    const int xc = std::min(std::max(region.x() + region.width() / 2 - w / 2, visible.x()), visibleRight - w);
    const int yc
        = std::min(std::max(region.y() + region.height() / 2 - h / 2, visible.y()), visibleBottom - h);
    // With a visible height of 1040, a region from 100 to 700 puts the panel at 712, ending at
    // 780. A region from 100 to 1000 would need 1080, so the panel goes above, at 100 - 12 - 68 =
    // 20.
    if (const int y = regionBottom + gap; y + h <= visibleBottom)
        return { Side::below, { xc, y } };
    if (const int y = region.y() - gap - h; y >= visible.y())
        return { Side::above, { xc, y } };
    if (const int x = regionRight + gap; x + w <= visibleRight)
        return { Side::right, { x, yc } };
    if (const int x = region.x() - gap - w; x >= visible.x())
        return { Side::left, { x, yc } };
    return { Side::fallback, { visible.x() + visible.width() / 2 - w / 2, visibleBottom - gap - h } };
}

ScrollingCaptureHintWindow::ScrollingCaptureHintWindow(
    Clock &clock, InputIdle *inputIdle, std::unique_ptr<KeyGrabber> escapeGrabber, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_inputIdle(inputIdle)
    , m_escape(std::move(escapeGrabber))
{
}

ScrollingCaptureHintWindow::~ScrollingCaptureHintWindow()
{
    // finish() has already released the key if it ran; this covers a hint destroyed while still
    // showing, which emits no finished().
    if (m_escape && !m_didFinish)
        m_escape->release(escapeKeysym, 0);
}

void ScrollingCaptureHintWindow::show(QRect pixels)
{
    setCurrent(this);
    if (m_escape) {
        connect(m_escape.get(), &KeyGrabber::pressed, this, [this](uint32_t keysym, int) {
            if (keysym == escapeKeysym)
                finish();
        });
        if (m_escape->grab(escapeKeysym, 0) != KeyGrabber::GrabResult::grabbed)
            qCInfo(lcCapture)
                << "scrolling: Escape is held by another program; Stop or the tray item ends the capture";
    }
    QScreen *screen = screenOf(pixels);
    const QRect region = logical(pixels, screen);
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const ScrollingHintPlacement placement = ScrollingHintPlacement::place(region, visible);
    // Started ahead of the fallback's return, since the idle end is needed there too.
    restartIdleWatch();
    if (placement.side == ScrollingHintPlacement::Side::fallback) {
        qCInfo(lcCapture) << "scrolling: no room for the hint beside the area; the tray item or Escape stops";
        return;
    }
    m_panel = std::make_unique<QWidget>(nullptr, floatingFlags);
    m_panel->setObjectName(QStringLiteral("scrollingCaptureHint"));
    m_panel->setAccessibleName(tr("Scrolling Capture"));
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setFixedSize(ScrollingHintPlacement::panelWidth, ScrollingHintPlacement::panelHeight);
    auto *row = new QHBoxLayout(m_panel.get());
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(tr("Scrolling Capture"), m_panel.get());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_subtitle = new QLabel(tr("Scroll the content"), m_panel.get());
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    auto *stop = new QPushButton(tr("Stop"), m_panel.get());
    stop->setObjectName(QStringLiteral("scrollingCaptureStop"));
    stop->setAccessibleName(tr("Stop Scrolling Capture"));
    stop->setDefault(true);
    connect(stop, &QPushButton::clicked, this, [this] { finish(); });
    row->addWidget(stop);
    m_panel->move(placement.origin);
    m_panel->show();
}

void ScrollingCaptureHintWindow::markScrolled()
{
    if (m_didFinish)
        return;
    // The flag is set even without a panel; only the text depends on the label.
    if (!m_hasScrolled) {
        m_hasScrolled = true;
        if (m_subtitle)
            m_subtitle->setText(tr("Capturing…"));
    }
    restartIdleWatch();
}

void ScrollingCaptureHintWindow::finish()
{
    if (m_didFinish)
        return;
    // Set before anything else, so a call that arrives during the steps below returns at once.
    m_didFinish = true;
    if (m_escape)
        m_escape->release(escapeKeysym, 0);
    if (m_panel) {
        m_panel->hide();
        m_panel.reset();
        // The label was a child of the panel and was deleted with it.
        m_subtitle = nullptr;
    }
    if (current() == this)
        setCurrent(nullptr);
    // Comes last: a listener finds the panel gone, Escape released and this hint no longer
    // current.
    Q_EMIT finished();
}

void ScrollingCaptureHintWindow::restartIdleWatch()
{
    // Outdates the pending watch instead of cancelling it. If a frame is added 2 s after show(),
    // the first watch wakes at 3 s, sees generation 1 against 2 and ends; the new one wakes at 5
    // s.
    ++m_idleWatchGeneration;
    watchForIdle(m_idleWatchGeneration, firstIdleDelay);
}

void ScrollingCaptureHintWindow::watchForIdle(int generation, std::chrono::milliseconds delay)
{
    // Only the newest watch acts; an older one ends at its next wake-up.
    m_clock.scheduleAfter(delay, this, [this, generation] {
        if (generation != m_idleWatchGeneration || m_didFinish || !m_inputIdle)
            return;
        const IdleCheck check = m_inputIdle->checkUserIdle();
        if (check.isIdle()) {
            qCInfo(lcCapture) << "scrolling: no input for a while, the capture ends";
            finish();
            return;
        }
        // Keeps the generation, so this is the same watch continued after the delay the check
        // asked for. The wait is read only once the check has said the user is not idle.
        watchForIdle(generation, *check.wait);
    });
}

ScrollingCaptureRegionOutlineWindow::ScrollingCaptureRegionOutlineWindow() = default;

ScrollingCaptureRegionOutlineWindow::~ScrollingCaptureRegionOutlineWindow()
{
    close();
}

void ScrollingCaptureRegionOutlineWindow::show(QRect pixels)
{
    // A second show() replaces the outline instead of adding four more windows.
    close();
    QScreen *screen = screenOf(pixels);
    const QRect r = logical(pixels, screen);
    const int t = lineWidth;
    // The top and bottom strips include the corners, the side strips only the area's height. For a
    // 200 × 50 area at (100, 100), the top is 206 × 3 at (97, 97) and the right is 3 × 50 at (300,
    // 100).
    const QRect edges[] = {
        QRect(r.x() - t, r.y() - t, r.width() + 2 * t, t),
        QRect(r.x() - t, r.y() + r.height(), r.width() + 2 * t, t),
        QRect(r.x() - t, r.y(), t, r.height()),
        QRect(r.x() + r.width(), r.y(), t, r.height()),
    };
    for (const QRect &edge : edges) {
        auto widget = std::make_unique<QWidget>(nullptr, floatingFlags | Qt::X11BypassWindowManagerHint);
        widget->setObjectName(QStringLiteral("scrollingCaptureOutline"));
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        // The automatic background fill paints the Window role, so this colours the whole strip.
        palette.setColor(QPalette::Window, palette.color(QPalette::Highlight));
        widget->setPalette(palette);
        widget->setGeometry(edge);
        widget->show();
        m_edges.push_back(std::move(widget));
    }
}

void ScrollingCaptureRegionOutlineWindow::close()
{
    m_edges.clear();
}

bool ScrollingCaptureRegionOutlineWindow::isShown() const
{
    return !m_edges.empty();
}

} // namespace tessaly
