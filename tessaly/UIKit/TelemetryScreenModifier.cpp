/*
 * Turns one widget's Show and Hide events into telemetry calls through an event filter. apply()
 * makes the filter a child of the widget; appeared() saves the current screen and reports its own,
 * and disappeared() reports the saved one if its own is still current.
 */
#include "tessaly/UIKit/TelemetryScreenModifier.h"

#include "Telemetry/TelemetryService.h"

#include <QEvent>
#include <QWidget>

namespace tessaly {

TelemetryScreenModifier::TelemetryScreenModifier(
    QWidget *view, ProductScreen screen, Report report, Current current)
    : QObject(view)
    , m_screen(screen)
    , m_report(report ? std::move(report)
                      : Report([](ProductScreen shown) { TelemetryService::setCurrentScreen(shown); }))
    , m_current(current ? std::move(current) : Current([] { return TelemetryService::currentScreen(); }))
{
    view->installEventFilter(this);
}

TelemetryScreenModifier *TelemetryScreenModifier::apply(
    QWidget *view, ProductScreen screen, Report report, Current current)
{
    if (!view)
        return nullptr;
    auto *modifier = new TelemetryScreenModifier(view, screen, std::move(report), std::move(current));
    // A widget that is already visible may send no further Show event, so its appearance is
    // reported here.
    if (view->isVisible())
        modifier->appeared();
    return modifier;
}

void TelemetryScreenModifier::appeared()
{
    // Must be read before reporting, or the saved screen would be this view's own.
    m_previous = m_current();
    m_report(m_screen);
}

void TelemetryScreenModifier::disappeared()
{
    if (!m_previous)
        return;
    // Another view that became current meanwhile stays current.
    if (m_current() == m_screen)
        m_report(*m_previous);
}

bool TelemetryScreenModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Show)
            appeared();
        else if (event->type() == QEvent::Hide)
            disappeared();
    }
    // The base filter returns false, so the view still receives the event.
    return QObject::eventFilter(watched, event);
}

} // namespace tessaly
