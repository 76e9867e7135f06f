/*
 * Builds a row of four buttons on a painted capsule and keeps its highlight in step with the
 * capture model. Presses go out through the callbacks and do not touch the model here; a mode
 * change comes back through modeChanged, which makes showMode() set the checked buttons again.
 */
#include "tessaly/CaptureUI/CaptureControlBar.h"

#include "tessaly/CaptureUI/CaptureOverlayModel.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace tessaly {

namespace {

QToolButton *modeButton(const QString &title, SymbolIcon icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setIcon(symbolIconImage(icon));
    button->setIconSize(QSize(18, 18));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    // At least 64 wide so the three read as a row of equals, and as wide as the label needs at
    // the user's font size: a fixed width cut "Full Screen" to "Full…reen".
    button->setMinimumWidth(64);
    // Minimum makes the size hint the lower bound, so a long label widens the button; the height
    // stays at the hint.
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Reached with Tab only: a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

CaptureControlBar::CaptureControlBar(CaptureOverlayModel &model, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("captureControlBar"));
    setAccessibleName(tr("Capture mode"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);
    m_region = modeButton(tr("Region"), SymbolIcon::captureRegion, this);
    m_window = modeButton(tr("Window"), SymbolIcon::macwindow, this);
    m_fullScreen = modeButton(tr("Full Screen"), SymbolIcon::captureFull, this);
    // Full Screen acts at once and is not a mode that stays selected, so it must not keep a
    // checked state.
    m_fullScreen->setCheckable(false);
    m_cancel = new QToolButton(this);
    m_cancel->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    m_cancel->setText(tr("Cancel"));
    m_cancel->setToolTip(tr("Cancel (Esc)"));
    m_cancel->setAccessibleName(tr("Cancel capture"));
    m_cancel->setAutoRaise(true);
    m_cancel->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_region);
    row->addWidget(m_window);
    row->addWidget(m_fullScreen);
    row->addSpacing(8);
    row->addWidget(m_cancel);
    // Wraps a callback so that an empty one makes the press do nothing instead of throwing
    // std::bad_function_call. The inner lambda holds its own copy, since it runs long after this
    // constructor returns.
    auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };
    connect(m_region, &QToolButton::clicked, this, call(m_callbacks.onRegion));
    connect(m_window, &QToolButton::clicked, this, call(m_callbacks.onWindow));
    connect(m_fullScreen, &QToolButton::clicked, this, call(m_callbacks.onFullScreen));
    connect(m_cancel, &QToolButton::clicked, this, call(m_callbacks.onCancel));
    connect(&m_model, &CaptureOverlayModel::modeChanged, this, &CaptureControlBar::showMode);
    // The signal reports only later changes, so the starting mode is shown by hand.
    showMode();
}

void CaptureControlBar::showMode()
{
    const bool region = m_model.mode() == CaptureOverlayMode::region;
    m_region->setChecked(region);
    // Any mode other than region highlights Window, so one of the two is lit after each call.
    m_window->setChecked(!region);
}

void CaptureControlBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel outline is centred on its path, so half a pixel is taken off each side to keep
    // it inside the widget. A bar 50 high gives a box 49 high and a corner radius of 24.5, which
    // makes the ends half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, AppColor::card());
    QColor ink = AppColor::ink();
    ink.setAlphaF(0.15f);
    painter.setPen(QPen(ink, 1));
    painter.drawPath(capsule);
}

} // namespace tessaly
