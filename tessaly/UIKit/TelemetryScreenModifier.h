#pragma once

#include "Telemetry/ProductScreen.h"

#include <QObject>

#include <functional>
#include <optional>

class QWidget;

namespace tessaly {

// Tells telemetry which screen the user looks at: each time the view is shown its screen becomes
// the current one, and when it hides the screen that was current before it comes back, so that
// a window over another (the preview over the panel, the editor over the preview) leaves the
// right screen current. When another view made itself current meanwhile, hiding leaves that
// one. Lives as a child of the view it watches.
class TelemetryScreenModifier : public QObject {
public:
    // Where the screen goes and where the current one is read: TelemetryService's
    // setCurrentScreen() and currentScreen() unless a test hands in others.
    using Report = std::function<void(ProductScreen)>;
    using Current = std::function<std::optional<ProductScreen>()>;

    static TelemetryScreenModifier *apply(
        QWidget *view, ProductScreen screen, Report report = {}, Current current = {});

    ProductScreen screen() const { return m_screen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TelemetryScreenModifier(QWidget *view, ProductScreen screen, Report report, Current current);
    void appeared();
    void disappeared();

    ProductScreen m_screen;
    Report m_report;
    Current m_current;
    // The screen that was current when the view last appeared.
    std::optional<ProductScreen> m_previous;
};

} // namespace tessaly
