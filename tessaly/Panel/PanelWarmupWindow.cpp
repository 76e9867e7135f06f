/*
 * Builds a fixed-size loading window on demand, keeps it in step with the store and the sync
 * state, and tears it down again. show() creates the widgets, wires the store and loader signals
 * to applyLoaderState(), and hands one guarded completion to both the button and the timeout. The
 * window owns its widgets and the loader, while this object holds QPointers that turn null when
 * the window is destroyed. finish() closes and then runs a callback; close() drops the window
 * without one.
 */
#include "tessaly/Panel/PanelWarmupWindow.h"

#include "Core/Clock.h"
#include "Platform/PanelWindow/PanelWindowSystem.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/UIKit/CallToAction.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/DotGridBackground.h"
#include "tessaly/UIKit/LoaderViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

PanelWarmupWindow::PanelWarmupWindow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

PanelWarmupWindow::~PanelWarmupWindow()
{
    // The window has no parent widget, so nothing else deletes it. With no window open the pointer
    // is null and the delete does nothing.
    delete m_current.data();
}

void PanelWarmupWindow::show(const ScreenshotStore &store, bool syncSettled, std::function<void()> onReady)
{
    if (m_current)
        return;
    // The dotted canvas behind the content, without title-bar buttons; a fixed size.
    auto *window = new AppCanvas(DotGridBackground::Strength::subdued, true);
    // Every way out goes through finish(), so the caller's completion runs at most once; a late
    // call of a window already gone never closes a newer one.
    auto completion = [this, self = QPointer<QWidget>(window), onReady = std::move(onReady)] {
        // After close() the window still exists until the event loop deletes it, so self alone is
        // not enough. m_current is null or a newer window by then, and the comparison stops the
        // late call.
        if (self && m_current == self)
            finish(onReady);
    };
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(tr("Tessaly"));
    window->setAccessibleName(tr("Tessaly"));
    window->setFixedSize(contentSize);

    m_store = &store;
    m_syncSettled = syncSettled;
    // As a child of the window the loader dies with it, which also ends its signal connection to
    // this object.
    m_loader = new LoaderViewModel(window);
    m_loader->follow(store);
    m_loader->setIsSettled(syncSettled);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(16);
    layout->addStretch(1);
    auto *logo = new QLabel(window);
    logo->setPixmap(appLogoPixmap(128, window->devicePixelRatioF()));
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(QString()); // decoration only
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    m_status = new QLabel(window);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(AppFont::caption());
    m_status->setAlignment(Qt::AlignCenter);
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, AppColor::secondary());
    m_status->setPalette(palette);
    layout->addWidget(m_status);
    layout->addStretch(1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(24, 0, 24, 0);
    m_getStarted = new QPushButton(tr("Get Started"), window);
    CallToAction::primary(*m_getStarted);
    m_getStarted->setToolTip(tr("Open the Tessaly panel"));
    // The button and the timeout each hold a copy of the completion. Whichever comes first closes
    // the window, and the guard turns the other into a no-op.
    connect(m_getStarted, &QPushButton::clicked, this, completion);
    m_spinner = new QProgressBar(window);
    // Equal minimum and maximum make the bar a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(96);
    m_spinner->setAccessibleName(tr("Loading"));
    bottom->addWidget(m_getStarted, 1);
    bottom->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addLayout(bottom);

    connect(m_loader, &LoaderViewModel::statusTextChanged, this, &PanelWarmupWindow::applyLoaderState);
    // The window is the context object, so the connection ends with the window even though the
    // store lives on. A second show() therefore does not pile up handlers.
    connect(&store, &ScreenshotStore::hasLoadedInitialChanged, window, [this] { applyLoaderState(); });
    // Must come before applyLoaderState(), which returns early while no window is current and
    // would leave both the button and the spinner visible.
    m_current = window;
    applyLoaderState();

    place(*window);
    window->show();
    window->raise();
    window->activateWindow();
    Q_EMIT currentChanged();
    // The window never waits longer than this for the library; the call goes with the window.
    m_deps.clock->scheduleAfter(timeout, window, completion);
}

// Shows either the button or the spinner, never both. Being ready takes both the store's first
// load and a settled sync, whichever arrives last.
void PanelWarmupWindow::applyLoaderState()
{
    if (!m_current || !m_loader)
        return;
    // The status changes at once, without animation.
    m_status->setText(m_loader->statusText());
    const bool ready = m_store && m_store->hasLoadedInitial() && m_syncSettled;
    m_getStarted->setVisible(ready);
    m_spinner->setVisible(!ready);
}

// Blocks painting without stopping the bar or changing its visibility. With no window the call is
// lost: a window opened later starts with its spinner running.
void PanelWarmupWindow::holdSpinner(bool hold)
{
    if (m_spinner)
        m_spinner->setUpdatesEnabled(!hold);
}

void PanelWarmupWindow::setSyncSettled(bool settled)
{
    m_syncSettled = settled;
    if (m_loader)
        m_loader->setIsSettled(settled);
    applyLoaderState();
}

QString PanelWarmupWindow::statusText() const
{
    return m_status ? m_status->text() : QString();
}

QPushButton *PanelWarmupWindow::getStartedButton() const
{
    return m_getStarted;
}

QProgressBar *PanelWarmupWindow::spinner() const
{
    return m_spinner;
}

// Without a window system or any screen the window keeps the position the platform gives it.
// Otherwise the area is converted to native coordinates first and the frame is centred there: in
// an area of 1920 by 1080 at the origin, the 480 by 560 window lands at x 720, y 260.
void PanelWarmupWindow::place(QWidget &window)
{
    // Centred in the visible area of the display under the pointer (else the main one).
    PanelWindowSystem *windows = m_deps.windowSystem;
    if (!windows)
        return;
    const std::vector<PanelScreen> screens = windows->screens();
    if (screens.empty())
        return;
    const PanelScreen *chosen = &screens.front();
    if (const std::optional<QPointF> pointer = windows->pointerLocation())
        for (const PanelScreen &screen : screens)
            if (screen.frame.contains(*pointer)) {
                chosen = &screen;
                break;
            }
    QRect area = windows->toNative(chosen->visibleFrame);
    QRect frame(QPoint(), contentSize);
    frame.moveCenter(area.center());
    window.setGeometry(frame);
}

// Closes before running the callback, so that current() is already null inside it. PanelWindowHost
// relies on this: its callback would otherwise find the window open and park the panel again.
void PanelWarmupWindow::finish(std::function<void()> then)
{
    if (!m_current)
        return;
    close();
    if (then)
        then();
}

void PanelWarmupWindow::close()
{
    if (!m_current)
        return;
    QWidget *window = m_current;
    // Cleared before hiding and signalling, so listeners see no open window and a nested close()
    // returns at once. Deletion is deferred because the call may come from the click of a button
    // inside this very window.
    m_current = nullptr;
    window->hide();
    // Never reused: the next show() builds a new one. Its pending timeout goes with it.
    window->deleteLater();
    Q_EMIT currentChanged();
}

} // namespace tessaly
