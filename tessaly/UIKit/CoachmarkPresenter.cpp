/*
 * Owns the window of the live coachmark and its whole life. present() builds a window with a card
 * in it and stores both in m_live; a centred one is then shown and left alone, while an anchored
 * one stays unshown until a tracking pass finds its anchor. Each pass asks the anchor function,
 * then moves, hides or dismisses the window, and books the next pass unless the coachmark is
 * finished. The card's button, the anchor function and callers can all end a session through
 * dismiss(), so delayed work checks the session number before it touches m_live.
 */
#include "tessaly/UIKit/CoachmarkPresenter.h"
#include "tessaly/UIKit/UncompositedShape.h"

#include "Platform/Windowing/WindowHints.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/UIKit/CoachmarkCard.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace tessaly {

// State of one showing. The number is unique per showing, unlike the id, so a pass left over from
// an earlier showing of the same coachmark can be told apart.
struct CoachmarkPresenter::Session {
    Coachmark coachmark;
    QPointer<QWidget> window;
    CoachmarkCard *card = nullptr;
    Clock::Handle tracker;
    quint64 number = 0;
};

CoachmarkPresenter::CoachmarkPresenter(Clock &clock, AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_settings(&settings)
{
}

CoachmarkPresenter::~CoachmarkPresenter()
{
    dismiss();
}

CoachmarkPresenter &CoachmarkPresenter::shared()
{
    // Created on first use and never deleted, so its destructor doesn't run during static
    // destruction, when the application object may be gone.
    static CoachmarkPresenter *presenter = new CoachmarkPresenter(Clock::system(), AppSettings::shared());
    return *presenter;
}

std::optional<CoachmarkID> CoachmarkPresenter::liveID() const
{
    if (!m_live)
        return std::nullopt;
    return m_live->coachmark.id;
}

QWidget *CoachmarkPresenter::liveWindow() const
{
    return m_live ? m_live->window.data() : nullptr;
}

CoachmarkCard *CoachmarkPresenter::liveCard() const
{
    return m_live ? m_live->card : nullptr;
}

void CoachmarkPresenter::present(Coachmark coachmark)
{
    if (m_live && m_live->coachmark.id == coachmark.id)
        return;
    if (m_live)
        dismiss();
    if (!m_settings)
        return;
    const bool centred = coachmark.placement.kind == CoachmarkPlacement::Kind::centered;
    auto session = std::make_unique<Session>();
    session->coachmark = coachmark;
    session->number = ++m_nextSession;
    session->window = makeWindow(coachmark, centred);
    session->card = session->window->findChild<CoachmarkCard *>();
    // m_live must be set before tracking starts, because startTracking() reads the session number
    // from it.
    m_live = std::move(session);
    if (centred)
        showCentred(m_live->window);
    else
        startTracking();
}

QWidget *CoachmarkPresenter::makeWindow(const Coachmark &coachmark, bool centred)
{
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    UncompositedShape::follow(window);
    // Closing the window only hides it; deletion stays with dismiss().
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!centred) {
        // The anchored popup points into another window; it must never take the focus from it.
        window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    }
    window->setWindowTitle(QGuiApplication::applicationDisplayName());
    const CoachmarkID id = coachmark.id;
    QPointer<CoachmarkPresenter> weak = this;
    auto onDismiss = [weak, id] {
        // A late click on a card that was already replaced leaves its successor alone.
        if (weak && weak->m_live && weak->m_live->coachmark.id == id)
            weak->dismiss();
    };
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *card = new CoachmarkCard(coachmark, *m_settings, onDismiss, window);
    layout->addWidget(card);
    window->setAccessibleName(card->accessibleName());
    window->adjustSize();
    // winId() forces the native window into existence. Before that windowHandle() is null, and the
    // next line dereferences it.
    window->winId();
    WindowHints::setOnAllDesktops(*window->windowHandle());
    return window;
}

void CoachmarkPresenter::showCentred(QWidget *window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = window->size();
        // QRect::center() rounds down, hence the + 1: on an area 1920 wide from 0, the centre is
        // 959, so a 360 wide card goes to 960 - 180 = 780, with 780 left on its right too.
        window->move(area.center().x() + 1 - size.width() / 2, area.center().y() + 1 - size.height() / 2);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// Centres the popup along the chosen side and leaves the gap across it. For anchor (500, 300) and
// a 220 by 80 popup, minY gives (390, 306) and maxY gives (390, 214).
QPoint CoachmarkPresenter::popupOrigin(QPoint anchor, CoachmarkEdge edge, QSize size)
{
    switch (edge) {
    case CoachmarkEdge::minY: // below the point
        return { anchor.x() - size.width() / 2, anchor.y() + anchorGap };
    case CoachmarkEdge::maxY: // above the point
        return { anchor.x() - size.width() / 2, anchor.y() - anchorGap - size.height() };
    case CoachmarkEdge::minX: // left of the point
        return { anchor.x() - anchorGap - size.width(), anchor.y() - size.height() / 2 };
    case CoachmarkEdge::maxX: // right of the point
        return { anchor.x() + anchorGap, anchor.y() - size.height() / 2 };
    }
    return anchor;
}

void CoachmarkPresenter::startTracking()
{
    const quint64 session = m_live->number;
    // The first pass runs as soon as the event loop gets to it, with no delay.
    QMetaObject::invokeMethod(this, [this, session] { trackingPass(session); }, Qt::QueuedConnection);
}

void CoachmarkPresenter::trackingPass(quint64 session)
{
    if (!m_live || m_live->number != session || !m_live->window)
        return;
    const CoachmarkPlacement &placement = m_live->coachmark.placement;
    // An anchored placement without a function counts as finished, so it is dismissed on its first
    // pass and never shown.
    const CoachmarkAnchor answer = placement.anchor ? placement.anchor() : CoachmarkAnchor::finished();
    // The anchor function may have dismissed or replaced the coachmark itself.
    if (!m_live || m_live->number != session || !m_live->window)
        return;
    QWidget *window = m_live->window;
    switch (answer.kind) {
    case CoachmarkAnchor::Kind::finished:
        dismiss();
        return;
    // Hiding doesn't end the session: passes go on, and the popup returns once the anchor answers
    // `at` again.
    case CoachmarkAnchor::Kind::hidden:
        if (window->isVisible())
            window->hide();
        break;
    case CoachmarkAnchor::Kind::at:
        // Moved before it is shown, so it doesn't appear first at an old position.
        window->move(popupOrigin(answer.rect.center(), placement.edge, window->size()));
        if (!window->isVisible()) {
            window->show();
            window->raise();
        }
        break;
    }
    m_live->tracker = m_clock.scheduleAfter(trackingInterval, this, [this, session] { trackingPass(session); });
}

void CoachmarkPresenter::dismiss(CoachmarkID id)
{
    // With nothing live, liveID() is empty and equals no id, so the call does nothing.
    if (liveID() == id)
        dismiss();
}

void CoachmarkPresenter::dismiss()
{
    if (!m_live)
        return;
    // m_live is emptied first, so anything that runs during the teardown already sees no live
    // coachmark.
    std::unique_ptr<Session> session = std::move(m_live);
    session->tracker.cancel();
    if (session->window) {
        session->window->hide();
        // Deferred because dismiss() can run inside the click handler of the card's own button,
        // which this window owns.
        session->window->deleteLater();
    }
}

} // namespace tessaly
