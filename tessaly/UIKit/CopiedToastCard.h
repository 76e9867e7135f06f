#pragma once

#include "tessaly/UIKit/ToastKind.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tessaly {

// One toast: the kind's symbol over its title on a dark rounded card, and the action's button
// when there is one. Texts are plain text (a failure message may carry any characters).
class CopiedToastCard : public QWidget {
    Q_OBJECT
public:
    explicit CopiedToastCard(
        ToastKind kind, std::optional<ToastAction> action = std::nullopt, QWidget *parent = nullptr);

    const ToastKind &kind() const { return m_kind; }
    QLabel *titleLabel() const { return m_title; }
    // The action's button; null without an action.
    QPushButton *actionButton() const { return m_button; }
    // 110 × 90 at the original text size, grown with the headline style.
    QSize minimumCardSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ToastKind m_kind;
    QLabel *m_title = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace tessaly
