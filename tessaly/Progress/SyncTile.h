#pragma once

#include "tessaly/UIKit/SymbolIcon.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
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

    explicit SyncTile(Inputs inputs, QWidget *parent = nullptr);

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Bar;
    void redraw();

    Inputs m_inputs;
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_check = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_action = nullptr;
    Bar *m_bar = nullptr;
};

} // namespace tessaly
