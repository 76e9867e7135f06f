#pragma once

#include "tessaly/UIKit/ClockAnimation.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace tessaly {

// One status card of the sync dashboard: an icon (or a spinner), the label, a count (12 / 40, a
// bare number, an em dash, or a text in its place), an optional subtitle, a thin bar and an
// optional text button. Its state (idle, running, complete) colours the icon, the count and the
// bar. It keeps nothing between updates: setInputs() redraws it from its inputs. Main thread.
class SyncTile : public QWidget {
    Q_OBJECT
public:
    enum class Status { idle, running, complete };

    struct Inputs {
        SymbolIcon icon = SymbolIcon::photo;
        QString label;
        int64_t done = 0;
        int64_t total = 0; // 0: no known total
        QColor accent;
        bool isRunning = false;
        std::optional<QString> unit;
        std::optional<QString> subtitle;
        std::optional<QString> actionTitle;
        std::function<void()> onAction;
        bool showsCompletion = false;
        bool alwaysShowsCount = false;
        bool showsSpinner = false;
        std::optional<QString> counterOverride;
        bool fillsHeight = false;
    };

    // `clock` drives the spinner's turn; the system clock when null.
    explicit SyncTile(Inputs inputs, QWidget *parent = nullptr, Clock *clock = nullptr);
    ~SyncTile() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    static Status status(const Inputs &inputs);
    static QColor statusColor(const Inputs &inputs);
    static QString countText(const Inputs &inputs);
    static QString accessibilityValueText(const Inputs &inputs);
    // The bar's fill, 0 to 1; none when only the track (or nothing) is drawn.
    static std::optional<double> fillFraction(const Inputs &inputs);

    QLabel *iconLabel() const { return m_icon; }
    QLabel *countLabel() const { return m_count; }
    QLabel *checkmark() const { return m_check; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    // The action's button; null when the tile offers none.
    QPushButton *actionButton() const { return m_action; }
    QWidget *bar() const;
    // How far the spinner has turned, in degrees (0 to 360); it turns while shown.
    double spinnerAngle() const { return m_spinnerAngle; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Bar;
    void redraw();
    void drawSpinner();
    // Turns the spinner while it is shown on screen, and stops it otherwise.
    void followSpinning();
    void turn();

    Inputs m_inputs;
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_check = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_action = nullptr;
    Bar *m_bar = nullptr;
    std::unique_ptr<ClockAnimation> m_spin;
    double m_spinnerAngle = 0;
};

} // namespace tessaly
