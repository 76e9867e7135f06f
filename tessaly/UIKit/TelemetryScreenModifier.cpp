#include "tessaly/UIKit/TelemetryScreenModifier.h"

#include "Telemetry/TelemetryService.h"

#include <QEvent>
#include <QWidget>

namespace tessaly {

TelemetryScreenModifier::TelemetryScreenModifier(QWidget *view, ProductScreen screen, Report report)
    : QObject(view)
    , m_screen(screen)
    , m_report(report ? std::move(report) : Report([](ProductScreen shown) { TelemetryService::setCurrentScreen(shown); }))
{
    view->installEventFilter(this);
}

TelemetryScreenModifier *TelemetryScreenModifier::apply(QWidget *view, ProductScreen screen, Report report)
{
    if (!view)
        return nullptr;
    auto *modifier = new TelemetryScreenModifier(view, screen, std::move(report));
    if (view->isVisible())
        modifier->m_report(screen);
    return modifier;
}

bool TelemetryScreenModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Show)
        m_report(m_screen);
    return QObject::eventFilter(watched, event);
}

} // namespace tessaly
