/*
 * Runs one selection from showing the overlay to handing back its result. present() creates the
 * controller, shows the overlay and suspends until the finished signal. The view's callbacks, the
 * toolbar's buttons and the screen signals all end in finish(), which takes the overlay down and
 * emits that signal once. The mode lives in both the view and the model, and changes from either
 * side are passed on so that the two agree. The destructor does the cleanup when the controller
 * goes before finish() has run.
 */
#include "tessaly/CaptureUI/RegionSelectionController.h"

#include "Core/Logging.h"
#include "Platform/Windowing/WindowPositions.h"
#include "tessaly/CaptureUI/CaptureControlBar.h"
#include "tessaly/CaptureUI/CaptureOverlayModel.h"
#include "tessaly/CaptureUI/CaptureOverlayPanels.h"
#include "tessaly/CaptureUI/RegionSelectionView.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

namespace {
RegionSelectionController *s_current = nullptr;
}

RegionSelectionController *RegionSelectionController::current()
{
    return s_current;
}

QCoro::Task<std::optional<CaptureSelection>> RegionSelectionController::present(QScreen *screen,
    const CaptureDisplay &display, CaptureOverlayMode initialMode, bool showsToolbar, QImage still,
    std::vector<CaptureWindow> windows, Track track, std::weak_ptr<CaptureOverlayPanels> panels)
{
    // The first overlay's waiting caller gets none through its own signal. finish() also clears
    // s_current, so the presentation after this one can open normally.
    if (s_current) {
        s_current->finish(std::nullopt);
        co_return std::nullopt;
    }
    // The waiting coroutine owns the controller: if it is destroyed while suspended, the
    // destructor takes the overlay down.
    std::unique_ptr<RegionSelectionController> controller(new RegionSelectionController());
    s_current = controller.get();
    controller->m_track = std::move(track);
    controller->m_panels = std::move(panels);
    controller->show(screen, display, initialMode, showsToolbar, std::move(still), std::move(windows));
    std::optional<CaptureSelection> selection
        = co_await qCoro(controller.get(), &RegionSelectionController::finished);
    // Resumed from inside the controller's own signal: let that call return before it goes.
    controller.release()->deleteLater();
    co_return selection;
}

QWidget *RegionSelectionController::panel() const
{
    return m_panel.data();
}

void RegionSelectionController::show(QScreen *screen, const CaptureDisplay &display, CaptureOverlayMode initialMode,
    bool showsToolbar, QImage still, std::vector<CaptureWindow> windows)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    m_screen = screen;
    m_model = std::make_unique<CaptureOverlayModel>(initialMode);

    // No still: a compositor draws the screen, and the overlay is translucent over it.
    const bool live = still.isNull();
    const std::shared_ptr<CaptureOverlayPanels> panels = m_panels.lock();
    m_panel = panels ? panels->take(screen, live) : CaptureOverlayPanels::makePanel(live);
    // With no screen at all, the overlay falls back to the display's size at the origin.
    const QRect geometry = screen ? screen->geometry() : QRect(QPoint(0, 0), display.frame.size());
    if (m_panel->geometry() != geometry)
        m_panel->setGeometry(geometry);
    m_view = new RegionSelectionView(m_panel);
    m_view->setGeometry(QRect(QPoint(0, 0), geometry.size()));
    m_panel->layout()->addWidget(m_view);
    // updateWindows() divides by this scale, so zero or a negative value becomes 1.
    const double scale = display.scale > 0 ? display.scale : 1.0;
    m_displayOrigin = display.frame.topLeft();
    m_displayScale = scale;
    if (live)
        m_view->setLive(true);
    m_view->setStill(std::move(still), scale);
    // Must come after the origin and scale are set, since the frames are converted with them.
    updateWindows(std::move(windows));

    // The callbacks hold a weak pointer because the view is deleted later and may outlive the
    // controller for a while.
    QPointer<RegionSelectionController> self(this);
    m_view->track = [self](const QString &name, const QMap<QString, QString> &properties) {
        if (self && self->m_track)
            self->m_track(name, properties);
    };
    m_view->onComplete = [self](QRectF rect) {
        if (self)
            self->finish(CaptureSelection::makeRegion(rect));
    };
    m_view->onPickWindow = [self](uint32_t number) {
        if (self)
            self->finish(CaptureSelection::makeWindow(number));
    };
    m_view->onCancel = [self] {
        if (self)
            self->finish(std::nullopt);
    };
    // Covers changes made in the view itself, so the model that the toolbar was given follows
    // them.
    m_view->onModeChanged = [self](CaptureOverlayMode mode) {
        if (self)
            self->m_model->setMode(mode);
    };

    if (showsToolbar) {
        CaptureControlBar::Callbacks callbacks;
        callbacks.onRegion = [self] {
            if (self)
                self->setMode(CaptureOverlayMode::region);
        };
        callbacks.onWindow = [self] {
            if (self)
                self->setMode(CaptureOverlayMode::window);
        };
        callbacks.onFullScreen = [self] {
            if (self)
                self->finish(CaptureSelection::makeFullScreen());
        };
        callbacks.onCancel = [self] {
            if (self)
                self->cancel(QStringLiteral("click_outside"));
        };
        m_bar = new CaptureControlBar(*m_model, std::move(callbacks), m_view);
        m_bar->adjustSize();
        // Centred, 32 points above the bottom edge: on a 1920 by 1080 screen, a bar of 400 by 60
        // goes to (760, 988).
        m_bar->move((geometry.width() - m_bar->width()) / 2, geometry.height() - m_bar->height() - 32);
    }
    if (screen) {
        connect(screen, &QObject::destroyed, this, &RegionSelectionController::screenRemoved);
        connect(screen, &QScreen::geometryChanged, this, &RegionSelectionController::screenParametersChanged);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &RegionSelectionController::screenParametersChanged);
    }
    // Another screen coming or going can shift this one's position, so those events lead to a
    // refit too.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &RegionSelectionController::screenParametersChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [self](QScreen *removed) {
        if (!self)
            return;
        if (removed == self->m_screen)
            self->screenRemoved();
        else
            self->screenParametersChanged();
    });

    if (WindowPositions::granted()) {
        m_panel->show();
    } else {
        // A compositor that places every window itself still covers a screen with one that
        // asks for the whole of it.
        if (screen)
            m_panel->setScreen(screen);
        m_panel->showFullScreen();
    }
    m_panel->raise();
    m_panel->activateWindow();
    m_view->setFocus(Qt::OtherFocusReason);
    m_view->setMode(initialMode);
    // The grab needs the window on screen: taken once it has painted, it takes the keyboard from
    // whatever program has it, so Escape, Space and Return reach the overlay.
    m_view->onFirstPaint = [self] {
        // The panel may have been released by the time the paint is reported, and only a visible
        // widget can grab the keyboard.
        if (self && self->m_panel && self->m_panel->isVisible()) {
            self->m_panel->activateWindow();
            // Qt gives a grabbed keyboard's events to the grabbing widget itself: the view.
            self->m_view->grabKeyboard();
        }
        if (self)
            Q_EMIT self->shown();
    };
    qCInfo(lcCapture).noquote() << QStringLiteral("capture overlay shown (%1, mode %2) on %3x%4")
                                       .arg(showsToolbar ? QStringLiteral("toolbar") : QStringLiteral("bare"))
                                       .arg(captureOverlayModeText(initialMode))
                                       .arg(geometry.width())
                                       .arg(geometry.height());
}

void RegionSelectionController::updateWindows(std::vector<CaptureWindow> windows)
{
    if (!m_view)
        return;
    // From pixels of the desktop to points of this overlay's view.
    const double scale = m_displayScale;
    for (CaptureWindow &window : windows) {
        // Origin first, then scale: with the display at (1920, 0) and scale 2, a window at (2120,
        // 100) of 800 by 600 becomes (100, 50) of 400 by 300. Fractions are cut off toward zero.
        const QRect f = window.frame.translated(-m_displayOrigin);
        window.frame = QRect(int(f.x() / scale), int(f.y() / scale), int(f.width() / scale), int(f.height() / scale));
    }
    m_view->setWindows(std::move(windows));
}

void RegionSelectionController::setMode(CaptureOverlayMode mode)
{
    if (!m_view)
        return;
    m_view->setMode(mode);
    m_model->setMode(mode);
}

void RegionSelectionController::cancel(const QString &reason)
{
    // Reported before finish(), while the mode in use can still be told; any mode other than
    // window counts as region.
    if (m_track)
        m_track(QStringLiteral("capture_cancelled"),
            { { QStringLiteral("mode"),
                  m_model && m_model->mode() == CaptureOverlayMode::window ? QStringLiteral("window") : QStringLiteral("region") },
                { QStringLiteral("reason"), reason } });
    finish(std::nullopt);
}

void RegionSelectionController::screenParametersChanged()
{
    if (m_finished || !m_panel || !m_view || !m_screen)
        return;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (!screens.contains(m_screen.data())) {
        screenRemoved();
        return;
    }
    QScreen *screen = m_screen.data();
    // Set even when the geometry is unchanged, as the pixel ratio can change alone.
    m_view->setScale(screen->devicePixelRatio());
    const QRect geometry = screen->geometry();
    if (m_panel->geometry() != geometry) {
        m_panel->setGeometry(geometry);
        m_view->setGeometry(QRect(QPoint(0, 0), geometry.size()));
        m_view->handleScreenChange();
        if (m_bar)
            m_bar->move((geometry.width() - m_bar->width()) / 2, geometry.height() - m_bar->height() - 32);
        qCInfo(lcCapture).noquote()
            << QStringLiteral("capture overlay refitted to %1x%2").arg(geometry.width()).arg(geometry.height());
    }
}

void RegionSelectionController::screenRemoved()
{
    // The loss of one screen can be signalled more than once, by its removal and its destruction;
    // the later calls stop here.
    if (m_finished)
        return;
    qCWarning(lcCapture) << "overlay screen disconnected mid-selection — cancelling";
    finish(std::nullopt);
}

RegionSelectionController::~RegionSelectionController()
{
    // Reached when the controller is destroyed mid-selection. The view is deleted at once, before
    // the panel that holds it goes back for reuse, and no finished signal is sent.
    if (!m_finished) {
        delete m_view.data();
        releasePanel();
    }
    if (s_current == this)
        s_current = nullptr;
}

void RegionSelectionController::releasePanel()
{
    if (!m_panel)
        return;
    if (const std::shared_ptr<CaptureOverlayPanels> panels = m_panels.lock()) {
        panels->giveBack(m_panel);
    } else {
        m_panel->hide();
        m_panel->deleteLater();
    }
    // Forgetting the panel makes a second call do nothing, so it can't be given back twice.
    m_panel = nullptr;
}

void RegionSelectionController::finish(std::optional<CaptureSelection> selection)
{
    if (m_finished)
        return;
    // Set before the teardown, so a call that arrives during it returns at the check above and the
    // first result stands.
    m_finished = true;
    if (m_view) {
        // The grab made at first paint is given up here, so keys go to other programs again.
        m_view->releaseKeyboard();
        // Deleted later: this may run inside one of the view's own event handlers.
        m_view->hide();
        m_view->deleteLater();
    }
    releasePanel();
    // With the pointer cleared, later calls to updateWindows() and setMode() return early,
    // although the view itself still awaits deletion.
    m_view = nullptr;
    m_bar = nullptr;
    // Cleared before the signal, so whoever resumes on it can present a new overlay straight away.
    if (s_current == this)
        s_current = nullptr;
    qCInfo(lcCapture).noquote() << "capture overlay closed (selection:" << (selection ? "made)" : "nil)");
    // Comes last because it resumes present(), which schedules this controller's deletion.
    Q_EMIT finished(selection);
}

} // namespace tessaly
