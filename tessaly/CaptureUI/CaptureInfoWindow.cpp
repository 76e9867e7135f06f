/*
 * Lays out a fixed-size window of either a heading and text or a caller's widget, above a row of
 * up to two buttons, and clips it to rounded corners. Both constructors go through build(), which
 * runs once and fixes the content for the window's life. Presenting works out a centred frame from
 * the pointer's screen, then shows and raises the window. Dragging by the background is handled by
 * the two mouse handlers, which share m_dragOffset.
 */
#include "tessaly/CaptureUI/CaptureInfoWindow.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/DotGridBackground.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

namespace tessaly {

CaptureInfoWindow::CaptureInfoWindow(QSize contentSize, QString heading, QString text, std::optional<Button> primary,
    std::optional<Button> secondary, bool movableByBackground)
    : ChromelessWindow(titled | fullSizeContentView)
    , m_movable(movableByBackground)
{
    build(contentSize, heading, text, nullptr, primary, secondary);
}

CaptureInfoWindow::CaptureInfoWindow(QSize contentSize, QWidget *body, std::optional<Button> primary,
    std::optional<Button> secondary, bool movableByBackground)
    : ChromelessWindow(titled | fullSizeContentView)
    , m_movable(movableByBackground)
{
    build(contentSize, QString(), QString(), body, primary, secondary);
}

// A null `body` selects the heading and text labels, so the body constructor given null yields two
// empty labels. A body that is given becomes a child of the canvas and is deleted with it.
void CaptureInfoWindow::build(QSize contentSize, const QString &heading, const QString &text, QWidget *body,
    const std::optional<Button> &primary, const std::optional<Button> &secondary)
{
    setWindowTitle(QStringLiteral("Tessaly"));
    setFixedSize(contentSize);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *canvas = new AppCanvas(DotGridBackground::Strength::subdued, true, this);
    outer->addWidget(canvas);
    auto *layout = new QVBoxLayout(canvas);
    layout->setContentsMargins(36, body ? 32 : 48, 36, 32);
    layout->setSpacing(16);

    if (body) {
        m_body = body;
        body->setParent(canvas);
        layout->addWidget(body, 1);
    } else {
        auto *title = new QLabel(heading, canvas);
        title->setTextFormat(Qt::PlainText);
        title->setFont(AppFont::title3Semibold());
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        title->setAccessibleName(heading);
        layout->addWidget(title);

        m_text = new QLabel(text, canvas);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setFont(AppFont::body());
        m_text->setWordWrap(true);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_text->setAccessibleName(text);
        layout->addWidget(m_text, 1);
    }

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // The callback is copied into the connection, so the Button specs need not outlive
    // construction. An empty callback is skipped, since calling an empty std::function throws.
    auto makeButton = [&](const Button &spec) {
        auto *button = new QPushButton(spec.title, canvas);
        button->setAccessibleName(spec.title);
        connect(button, &QPushButton::clicked, this, [onClick = spec.onClick] {
            if (onClick)
                onClick();
        });
        buttons->addWidget(button);
        return button;
    };
    // Made first, so that it stands to the left of the primary button.
    if (secondary)
        m_secondary = makeButton(*secondary);
    if (primary) {
        m_primary = makeButton(*primary);
        m_primary->setDefault(true);
        m_primary->setFocus(Qt::OtherFocusReason);
    }
    layout->addLayout(buttons);

    // Rounded corners of radius 16.
    QPainterPath corners;
    // The mask is computed once from contentSize, which holds only because the window's size is
    // fixed.
    corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(contentSize)), 16, 16);
    setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

QString CaptureInfoWindow::text() const
{
    return m_text ? m_text->text() : QString();
}

QRect CaptureInfoWindow::centredUnderPointer(QSize size, QPoint pointer)
{
    QScreen *screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(0, 0), size);
    const QRect area = screen->availableGeometry();
    // QRect::center() rounds down for even sizes, hence the + 1: in a 1920x1080 area at the origin
    // the centre is (959, 539), so a 400x300 window lands at (760, 390), with equal margins on
    // both sides.
    return QRect(QPoint(area.center().x() - size.width() / 2 + 1, area.center().y() - size.height() / 2 + 1), size);
}

void CaptureInfoWindow::presentCentred()
{
    setGeometry(centredUnderPointer(size(), QCursor::pos()));
    show();
    bringForward();
}

void CaptureInfoWindow::bringForward()
{
    raise();
    activateWindow();
}

void CaptureInfoWindow::mousePressEvent(QMouseEvent *event)
{
    if (m_movable && event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    ChromelessWindow::mousePressEvent(event);
}

void CaptureInfoWindow::mouseMoveEvent(QMouseEvent *event)
{
    // The offset outlives the button's release, so the held button is tested too. Pressed at (130,
    // 120) on a frame at (100, 100), the offset is (30, 20); a pointer at (200, 150) then puts the
    // frame at (170, 130).
    if (m_movable && m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
    ChromelessWindow::mouseMoveEvent(event);
}

} // namespace tessaly
