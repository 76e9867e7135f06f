/*
 * Opens the Settings, Trash and Private windows and keeps the list of open regular windows that
 * decides the activation policy. Each open call builds its window if there is none, then presents
 * it, which tracks it and installs this object as its event filter. The filter sees the close
 * event, takes the window off the list and sets the policy again. A closed window is only hidden,
 * so the next open call shows the same widget.
 */
#include "tessaly/Shell/AppWindows.h"

#include "Core/Logging.h"
#include "tessaly/UIKit/DoneButtonBar.h"
#include "tessaly/UIKit/WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace tessaly {

namespace {

// Escape and Ctrl+W close the window, as in the desktop's own dialogs and document windows.
void closeOnEscapeAndCtrlW(QWidget *window)
{
    auto *close = new QAction(AppWindows::tr("Close Window"), window);
    close->setShortcuts({ QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) });
    // Goes through QWidget::close, so the keys raise the same close event as the title bar button
    // and the event filter does its bookkeeping for both.
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
}

QWidget *windowAround(QWidget *content, Qt::WindowFlags flags)
{
    auto *window = new QWidget(nullptr, flags);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the window, so deleting the window deletes the view
    // too.
    layout->addWidget(content);
    closeOnEscapeAndCtrlW(window);
    return window;
}

} // namespace

AppWindows::AppWindows(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

// A QWidget cannot be a child of a plain QObject, so these three are deleted by hand. A pointer
// whose window is already gone reads null, which delete accepts. Other tracked windows are left to
// their owners.
AppWindows::~AppWindows()
{
    for (QPointer<QWidget> *window : { &m_trash, &m_private, &m_settings })
        delete window->data();
}

void AppWindows::setPolicy(ActivationPolicy policy)
{
    if (policy == m_policy)
        return;
    // Stored before the callback, so code that reads activationPolicy() from inside it gets the
    // new value.
    m_policy = policy;
    if (m_deps.setActivationPolicy)
        m_deps.setActivationPolicy(policy);
}

// Only replaces the list. A window gets the new actions when it is next tracked, so set them
// before the first window opens.
void AppWindows::setCommandActions(QList<QAction *> actions)
{
    m_commands = std::move(actions);
}

void AppWindows::trackRegularWindow(QWidget *window)
{
    if (!window)
        return;
    if (!m_open.contains(window)) {
        m_open.append(window);
        window->installEventFilter(this);
    }
    // Outside the check on purpose of reuse: a window presented again picks up the current
    // commands, and QWidget moves an action it already has instead of adding it twice.
    window->addActions(m_commands);
    setPolicy(ActivationPolicy::regular);
}

void AppWindows::regularWindowWillClose(QWidget *window)
{
    if (window)
        window->removeEventFilter(this);
    // The close event arrives before the window hides, so it still counts as visible and has to be
    // removed by name; the sweep below would keep it.
    m_open.removeAll(window);
    // Also drops windows that were deleted or hidden without a close event. With Settings and
    // Trash open, closing Trash leaves one entry and the policy stays regular; closing Settings
    // then empties the list and it becomes accessory.
    for (auto it = m_open.begin(); it != m_open.end();) {
        QWidget *other = it->data();
        if (other && other->isVisible()) {
            ++it;
            continue;
        }
        if (other)
            other->removeEventFilter(this);
        it = m_open.erase(it);
    }
    setPolicy(m_open.isEmpty() ? ActivationPolicy::accessory : ActivationPolicy::regular);
}

bool AppWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        auto *window = qobject_cast<QWidget *>(watched);
        // Settings alone keeps its frame between runs, and it is saved here, on close. The name
        // must match the one openSettings() restores from.
        if (window && window == m_settings && m_deps.saveFrame)
            m_deps.saveFrame(QStringLiteral("TessalySettingsWindow"), window->geometry());
        if (window)
            regularWindowWillClose(window);
    }
    return QObject::eventFilter(watched, event);
}

QPoint AppWindows::cascadeOrigin(const QRect &reference, const QSize &size, const std::optional<QRect> &visibleFrame)
{
    // Down and to the right; in these coordinates y grows downwards.
    const QPoint proposed = reference.topLeft() + QPoint(cascadeOffset, cascadeOffset);
    if (!visibleFrame)
        return proposed;
    const QRect &v = *visibleFrame;
    // Computed from x and width because QRect::right() is one less than this edge.
    const int maxX = v.x() + v.width();
    const int maxY = v.y() + v.height();
    // Example: with a visible frame of 1920x1080 at 0,0 and a 440x500 window, a reference at
    // 1600,700 proposes 1648,748, which is pulled back to 1480,580.
    const int x = std::min(std::max(proposed.x(), v.x()), maxX - size.width());
    const int y = std::min(std::max(proposed.y(), v.y()), maxY - size.height());
    return { x, y };
}

void AppWindows::cascadeWindow(QWidget *window, const QRect &fromFrame)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    std::optional<QRect> visible;
    if (screen)
        visible = screen->availableGeometry();
    window->move(cascadeOrigin(fromFrame, window->frameGeometry().size(), visible));
}

void AppWindows::place(QWidget *window, const QSize &size)
{
    WindowPlacement::place(window, size);
}

// Takes only the height from the saved frame: 300 becomes 420, 700 stays 700, and the width is 715
// in both cases.
QSize AppWindows::settingsContentSize(const QRect &restored)
{
    return { settingsWidth, std::max(settingsMinimumHeight, restored.height()) };
}

QWidget *AppWindows::makeListWindow(const QString &title, const QString &name, QWidget *content)
{
    QWidget *window = windowAround(content, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    window->setObjectName(name);
    window->setAccessibleName(title);
    window->setFixedSize(listWindowSize);
    place(window, listWindowSize);
    return window;
}

void AppWindows::present(QWidget *window)
{
    // Tracked before it is shown, so the policy is already regular when the window asks to be
    // activated.
    trackRegularWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppWindows::openTrash(ScreenshotStore *store)
{
    openListWindow(store, m_trash,
        ListWindow { m_deps.makeTrashView, tr("Tessaly Trash"), QStringLiteral("TessalyTrashWindow"), true });
}

void AppWindows::openPrivate(ScreenshotStore *store)
{
    openListWindow(store, m_private,
        ListWindow { m_deps.makePrivateView, tr("Tessaly Private"), QStringLiteral("TessalyPrivateWindow") });
}

// The window parameter refers to m_trash or m_private, so assigning it fills that member. The view
// is built from the store of the first call; later calls reuse it.
void AppWindows::openListWindow(ScreenshotStore *store, QPointer<QWidget> &window, const ListWindow &kind)
{
    // The delegate logs a missing store; nothing opens without one.
    if (!store || !kind.makeView)
        return;
    if (!window) {
        QWidget *content = kind.makeView(*store);
        window = makeListWindow(kind.title, kind.name, content);
        // The window is already fixed at 440x500, so the bar takes its height from the view and
        // does not enlarge the window.
        if (kind.done)
            window->layout()->addWidget(makeDoneButtonBar(window));
    }
    // Applied at each opening, also to a window that is already open: with Settings at 100,100 it
    // moves to 148,148.
    if (m_settings && m_settings->isVisible())
        cascadeWindow(window, m_settings->frameGeometry());
    present(window);
}

void AppWindows::openSettings()
{
    if (!m_deps.makeSettingsView)
        return;
    if (!m_settings) {
        QWidget *content = m_deps.makeSettingsView();
        QWidget *window = windowAround(content,
            Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
        window->setWindowTitle(tr("Tessaly Settings"));
        window->setObjectName(QStringLiteral("tessalySettingsWindow"));
        window->setAccessibleName(tr("Tessaly Settings"));
        window->setMinimumSize(settingsWidth, settingsMinimumHeight);
        // Equal minimum and maximum widths lock the width, while the height can still be dragged.
        window->setMaximumSize(settingsWidth, QWIDGETSIZE_MAX);
        const std::optional<QRect> restored
            = m_deps.restoreFrame ? m_deps.restoreFrame(QStringLiteral("TessalySettingsWindow")) : std::nullopt;
        if (restored) {
            window->resize(settingsContentSize(*restored));
            window->move(restored->topLeft());
        } else {
            place(window, { settingsWidth, settingsHeight });
        }
        m_settings = window;
    }
    present(m_settings);
}

} // namespace tessaly
