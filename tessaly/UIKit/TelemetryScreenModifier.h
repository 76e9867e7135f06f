#pragma once

#include "Telemetry/ProductScreen.h"

#include <QObject>

#include <functional>

class QWidget;

namespace tessaly {

// Reports a view's screen to telemetry each time the view is shown (the history panel's content
// reports "library"). Lives as a child of the view it watches.
class TelemetryScreenModifier : public QObject {
public:
    // Where the screen goes: TelemetryService::setCurrentScreen() unless a test hands in another.
    using Report = std::function<void(ProductScreen)>;

    static TelemetryScreenModifier *apply(QWidget *view, ProductScreen screen, Report report = {});

    ProductScreen screen() const { return m_screen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TelemetryScreenModifier(QWidget *view, ProductScreen screen, Report report);

    ProductScreen m_screen;
    Report m_report;
};

} // namespace tessaly
