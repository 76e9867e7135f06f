#pragma once

#include "tessaly/UIKit/ChromelessWindow.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tessaly {

// The capture service's two small stand-alone windows (the screen-capture permission window and
// the screenshot-keys tutorial): a fixed content size, no close, minimise or resize controls,
// a subdued dot canvas with rounded corners, a heading, a text and up to two buttons. Made once
// and hidden rather than destroyed. Main thread.
class CaptureInfoWindow : public ChromelessWindow {
    Q_OBJECT
public:
    struct Button {
        QString title;
        std::function<void()> onClick;
    };

    CaptureInfoWindow(QSize contentSize, QString heading, QString text, std::optional<Button> primary,
        std::optional<Button> secondary, bool movableByBackground);
    // With `body` (taken) in the place of a heading and a text.
    CaptureInfoWindow(QSize contentSize, QWidget *body, std::optional<Button> primary,
        std::optional<Button> secondary, bool movableByBackground);

    // The frame of `size` centred in the available area of the screen under `pointer` (the
    // primary screen when none is there).
    static QRect centredUnderPointer(QSize size, QPoint pointer);
    // Places the window centred on the screen under the pointer, shows it and brings it forward.
    void presentCentred();
    // Brings the shown window forward where it stands.
    void bringForward();

    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *secondaryButton() const { return m_secondary; }
    // The text; empty for a window with a body of its own.
    QString text() const;
    QWidget *body() const { return m_body; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void build(QSize contentSize, const QString &heading, const QString &text, QWidget *body,
        const std::optional<Button> &primary, const std::optional<Button> &secondary);

    QLabel *m_text = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_secondary = nullptr;
    bool m_movable = false;
    std::optional<QPoint> m_dragOffset;
};

} // namespace tessaly
