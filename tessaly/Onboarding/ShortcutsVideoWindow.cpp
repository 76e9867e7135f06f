/*
 * Shows a small tutorial window beside the desktop's keyboard settings and follows them until the
 * user is finished. show() creates the window hidden and starts a repeating tick; each tick looks
 * for the settings window and place() decides whether to reveal, move or close. If no settings
 * window turns up by a deadline, the tutorial appears by itself. The search is asynchronous, so a
 * generation number, raised by show() and close(), marks answers that arrive too late.
 */
#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "tessaly/UIKit/UncompositedShape.h"

#include "Core/Logging.h"
#include "tessaly/Onboarding/LoopingVideoPlayer.h"
#include "tessaly/UIKit/CallToAction.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

namespace {

const char *const resourceName = "keyboard_shortcuts";
const char *const resourceExt = "gif";

// The window itself: the animation over "Done" on the app's canvas, rounded, moved by dragging
// its background.
class VideoContent : public QWidget {
public:
    // Has no parent widget, so nothing in Qt's object tree deletes it; ShortcutsVideoWindow does,
    // through m_window.
    VideoContent(const QString &videoPath)
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("shortcutsVideoWindow"));
        setWindowTitle(QObject::tr("Tessaly"));
        setAccessibleName(QObject::tr("How to turn off the desktop's screenshot shortcuts"));
        setAttribute(Qt::WA_TranslucentBackground);
        UncompositedShape::follow(this);
        setFixedSize(ShortcutsVideoWindow::windowSize);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(32, 32, 32, 32);
        layout->setSpacing(16);
        player = new LoopingVideoPlayer(QString::fromLatin1(resourceName), QString::fromLatin1(resourceExt), this);
        // A given path replaces the built-in animation; an empty one leaves the resource named
        // above in place.
        if (!videoPath.isEmpty())
            player->setSource(videoPath);
        layout->addWidget(player, 1);
        done = new QPushButton(QObject::tr("Done"), this);
        done->setObjectName(QStringLiteral("shortcutsVideoDone"));
        done->setDefault(true);
        CallToAction::primary(*done);
        layout->addWidget(done);
    }

    LoopingVideoPlayer *player = nullptr;
    QPushButton *done = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 16, 16);
        // Only the rounded shape is filled. The corners outside it stay clear because the widget
        // has a translucent background.
        painter.fillPath(shape, AppColor::background());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Keeps the distance from the window's corner to the pointer. Pressed at (300, 200) with
        // the window at (250, 150), the offset is (50, 50), and dragging to (310, 220) moves the
        // window to (260, 170).
        if (event->button() == Qt::LeftButton)
            m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            move(event->globalPosition().toPoint() - m_dragOffset);
    }

private:
    QPoint m_dragOffset;
};

VideoContent *contentOf(QWidget *window)
{
    // The cast is unchecked and holds because show() stores nothing but a VideoContent in
    // m_window. A qobject_cast is not available, as that class has no Q_OBJECT.
    return static_cast<VideoContent *>(window);
}

} // namespace

ShortcutsVideoWindow::ShortcutsVideoWindow(QObject *parent)
    : QObject(parent)
{
}

ShortcutsVideoWindow::ShortcutsVideoWindow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

ShortcutsVideoWindow::~ShortcutsVideoWindow()
{
    m_positionTimer.cancel();
    delete m_window.data();
}

ShortcutsVideoWindow &ShortcutsVideoWindow::shared()
{
    // Allocated once and never deleted, so its destructor does not run when the program exits.
    static auto *instance = new ShortcutsVideoWindow;
    return *instance;
}

void ShortcutsVideoWindow::setDependencies(Dependencies dependencies)
{
    m_deps = std::move(dependencies);
}

Clock &ShortcutsVideoWindow::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::system();
}

QPushButton *ShortcutsVideoWindow::doneButton() const
{
    return m_window ? contentOf(m_window)->done : nullptr;
}

LoopingVideoPlayer *ShortcutsVideoWindow::player() const
{
    return m_window ? contentOf(m_window)->player : nullptr;
}

void ShortcutsVideoWindow::show(std::function<void()> onDone)
{
    // Starts afresh even if a window is already up: the new generation disowns a search still
    // running, and clearing m_locating lets the next tick begin its own.
    m_hasSeenSettings = false;
    ++m_generation;
    m_locating = false;
    if (!m_window) {
        m_window = new VideoContent(m_deps.videoPath);
        m_window->resize(windowSize);
    } else {
        // A new content: the earlier caller's Done no longer answers.
        QObject::disconnect(contentOf(m_window)->done, nullptr, this, nullptr);
    }
    QPointer<ShortcutsVideoWindow> self = this;
    connect(contentOf(m_window)->done, &QPushButton::clicked, this, [self, onDone = std::move(onDone)] {
        // Closing comes before the callback, so the tutorial is already hidden when the caller's
        // code runs. The callback does not depend on self and runs even if this object has gone.
        if (self)
            self->close();
        if (onDone)
            onDone();
    });
    // The window is not shown here. It waits for a tick that finds the settings window or passes
    // this deadline.
    m_revealDeadline = clock().elapsed() + revealAfter;
    qCInfo(lcOnboarding) << "shortcuts video window: waiting for the settings window";
    scheduleTick();
}

void ShortcutsVideoWindow::close()
{
    m_positionTimer.cancel();
    m_revealDeadline.reset();
    ++m_generation;
    m_locating = false;
    if (!m_window)
        return;
    QWidget *window = m_window;
    // Cleared before the signal goes out, so a second close() emits nothing and a slot that calls
    // show() gets a new window.
    m_window = nullptr;
    window->hide();
    // "Done" closes from inside the button's own click: the widget goes once that returns.
    window->deleteLater();
    qCInfo(lcOnboarding) << "shortcuts video window closed";
    Q_EMIT closed();
}

void ShortcutsVideoWindow::scheduleTick()
{
    // Cancelling first keeps at most one tick pending, also when show() is called again while one
    // is waiting.
    m_positionTimer.cancel();
    m_positionTimer = clock().scheduleAfter(tick, this, [this] { onTick(); });
}

void ShortcutsVideoWindow::onTick()
{
    if (!m_window)
        return;
    // The next tick is set before this one does its work, so that a close() reached through
    // place() cancels it too.
    scheduleTick();
    // A locator answer still on its way covers this tick too.
    if (m_locating)
        return;
    if (!m_deps.locateSettings) {
        // Without a locator the settings window is never seen, so the tutorial stands alone and
        // appears after the deadline.
        place(std::nullopt);
        return;
    }
    m_locating = true;
    // Nobody waits for this task; the coroutine carries on after the handle is dropped and reports
    // back through place().
    [[maybe_unused]] QCoro::Task<> placing = locateAndPlace(m_generation);
}

QCoro::Task<> ShortcutsVideoWindow::locateAndPlace(quint64 generation)
{
    QPointer<ShortcutsVideoWindow> self = this;
    QCoro::Task<std::optional<SettingsPlace>> locating = m_deps.locateSettings();
    const std::optional<SettingsPlace> settings = co_await std::move(locating);
    // During the wait this object may have been destroyed, so self is tested before its generation
    // is read. A late answer also leaves m_locating alone, since the flag may by then belong to a
    // newer search.
    if (!self || generation != self->m_generation)
        co_return;
    m_locating = false;
    place(settings);
}

void ShortcutsVideoWindow::place(const std::optional<SettingsPlace> &settings)
{
    if (!m_window)
        return;
    const QSize size = m_window->size();
    if (settings) {
        if (!m_hasSeenSettings)
            qCInfo(lcOnboarding) << "shortcuts video window: beside the settings window";
        // From here on a missing settings window means it was closed; before this it means it has
        // not opened yet.
        m_hasSeenSettings = true;
        reveal();
        moveWithin(besideSettings(settings->frame, settings->visibleArea, size), settings->visibleArea);
        return;
    }
    if (m_hasSeenSettings) {
        // The user closed the settings window: the job is over, without "Done".
        close();
        return;
    }
    QRect visible;
    if (m_deps.screenArea) {
        visible = m_deps.screenArea();
    } else {
        QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        visible = screen->availableGeometry();
    }
    if (visible.isEmpty())
        return;
    // The position is set while the window is still hidden, so it first appears in the right
    // place.
    moveWithin(alone(visible, size), visible);
    if (m_revealDeadline && clock().elapsed() >= *m_revealDeadline)
        reveal();
}

void ShortcutsVideoWindow::reveal()
{
    // Ticks keep coming while the window is up; returning here avoids raising it and taking the
    // focus again each time.
    if (m_window->isVisible())
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ShortcutsVideoWindow::moveWithin(QPoint origin, const QRect &visible)
{
    const QPoint clamped = clampInto(origin, m_window->size(), visible);
    if (clamped != m_window->pos())
        m_window->move(clamped);
}

QPoint ShortcutsVideoWindow::besideSettings(const QRect &settings, const QRect &visible, QSize size)
{
    // Example: settings at x 100, 800 wide, and a tutorial 400 wide on an area from 0 to 1280. The
    // right side would end at 1300 plus the gap, which does not fit, so x becomes -300 minus the
    // gap and moveWithin() brings it back to 0.
    int x = settings.x() + settings.width() + gap;
    // No room on the right: the left side.
    if (visible.x() + visible.width() < x + size.width())
        x = settings.x() - gap - size.width();
    return { x, settings.y() };
}

QPoint ShortcutsVideoWindow::alone(const QRect &visible, QSize size)
{
    // Centred across, near the top: on an area 1920 wide starting at 0, a window 400 wide gets x
    // 760.
    return { visible.x() + (visible.width() - size.width()) / 2, visible.y() + topInset };
}

QPoint ShortcutsVideoWindow::clampInto(QPoint origin, QSize size, const QRect &visible)
{
    const int right = visible.x() + visible.width() - size.width();
    const int bottom = visible.y() + visible.height() - size.height();
    // The near edge is applied first and the far edge last. On an area 1280 wide, a window 400
    // wide has a largest x of 880, so -300 becomes 0 and 1000 becomes 880.
    return { std::min(std::max(origin.x(), visible.x()), right), std::min(std::max(origin.y(), visible.y()), bottom) };
}

} // namespace tessaly
