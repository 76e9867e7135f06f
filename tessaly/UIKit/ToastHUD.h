#pragma once

#include "tessaly/UIKit/ToastHUDModel.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <source_location>

namespace tessaly {

class Clock;
class ToastHUDCard;
class ToastHUDPanel;

// The one place the application shows its toasts: a floating panel at the bottom centre of the
// screen under the pointer, stacking up to three cards, each leaving after 1.6 s or a swipe.
// It never takes focus and never activates the application. Main thread.
class ToastHUD : public QObject {
    Q_OBJECT
public:
    // How long an emptied panel stays before it hides (the cards' settle time); a toast shown
    // meanwhile keeps it up.
    static constexpr std::chrono::milliseconds hideDelay { 220 };
    // Distance of the panel above the bottom of the screen's available area.
    static constexpr int bottomMargin = 24;

    // Under a test host the toasts are only recorded in the model; no window is made.
    ToastHUD(Clock &clock, bool isTestHost, QObject *parent = nullptr);
    ~ToastHUD() override;

    // The process-wide HUD on the system clock.
    static ToastHUD &shared();

    // Shows a toast. A failed kind is logged with the caller's file and line.
    void show(ToastKind kind, std::optional<ToastAction> action = std::nullopt,
        std::source_location caller = std::source_location::current());
    void show(ToastKind kind, std::optional<ToastAction> action, const QString &file, int line);

    ToastHUDModel &model() { return m_model; }
    // Null until the first show outside a test host.
    ToastHUDPanel *panel() const { return m_panel.get(); }

Q_SIGNALS:
    // A toast's card was announced to assistive technology as an alert (role AlertMessage,
    // named by the toast's text). Sent whether or not a screen reader listens.
    void announced(ToastHUDCard *card);

private:
    void createPanel();
    void placePanel();
    void scheduleHide();
    void scheduleShadowRefresh();

    Clock &m_clock;
    bool m_isTestHost;
    ToastHUDModel m_model;
    std::unique_ptr<ToastHUDPanel> m_panel;
};

} // namespace tessaly
