/*
 * Shows a message with an Undo button, for a limited time, as a child widget or as a window of its
 * own. The owner's switch, the timeout and the button all end in present(), which sets the flag,
 * ends the running count, starts or stops the fade and reports the change. Opacity goes through
 * one setter that serves both forms of the banner. The flag and the visibility are separate:
 * during a fade the banner is still on screen but already counts as not presented.
 */
#include "tessaly/UIKit/TrashUndoBanner.h"
#include "tessaly/UIKit/UncompositedShape.h"

#include "Platform/Windowing/WindowHints.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tessaly {

TrashUndoBanner::TrashUndoBanner(Clock &clock, QString message, std::function<void()> onUndo, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_onUndo(std::move(onUndo))
    , m_fade(clock, this)
{
    if (!parent) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        UncompositedShape::follow(this);
        // Creates the native window, without which windowHandle() is null. It comes after the
        // flags and attributes because the kind of window made depends on them, and after
        // follow(), which can still drop the translucency only before creation.
        winId();
        WindowHints::setOnAllDesktops(*windowHandle());
    }
    setAccessibleName(tr("Undo banner"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(8);

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(AppFont::caption());
    // The panel is narrow: a message longer than the room beside Undo goes on to a second line
    // rather than being cut.
    m_message->setWordWrap(true);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_message, 1);

    m_undo = new QPushButton(tr("Undo"), this);
    m_undo->setFlat(true);
    m_undo->setFont(AppFont::captionMedium());
    m_undo->setAccessibleName(tr("Undo"));
    m_undo->setCursor(Qt::PointingHandCursor);
    m_undo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Inside a screen the button keeps its normal focus policy and can be reached by keyboard.
    if (!parent)
        m_undo->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_undo);
    connect(m_undo, &QPushButton::clicked, this, &TrashUndoBanner::undo);

    // Run once now and again on each scheme change, since the colours are copied into the palettes
    // and would otherwise stay those of the old scheme.
    auto applyColours = [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, AppColor::ink());
        m_message->setPalette(palette);
        palette.setColor(QPalette::ButtonText, AppColor::accent());
        m_undo->setPalette(palette);
        update();
    };
    applyColours();
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, applyColours);

    setMessage(message);
    // Hidden explicitly, because a child that was never hidden would appear together with its
    // parent.
    setVisible(false);
}

QString TrashUndoBanner::message() const
{
    return m_message->text();
}

void TrashUndoBanner::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setAccessibleName(message);
    adjustSize();
}

void TrashUndoBanner::setPresented(bool presented)
{
    present(presented, fadeOut);
}

void TrashUndoBanner::present(bool presented, std::chrono::milliseconds fade)
{
    if (presented == m_presented)
        return;
    // Set before anything else happens, so a nested call with the same value returns at the check
    // above.
    m_presented = presented;
    // Keyed to the flag: every change ends the running count; turning on starts a new one.
    m_presentation.cancel();
    if (presented) {
        m_presentation = m_clock.scheduleAfter(presentationTime, this, [this] { setPresented(false); });
        // A fade still under way would go on lowering the opacity and hide the banner at its end.
        m_fade.stop();
        setOpacity(1);
        setVisible(true);
    } else {
        // Ease-out: quick at first, gentle at the end.
        QEasingCurve easeOut(QEasingCurve::BezierSpline);
        // With this curve half of the opacity is gone after about 34 % of the time, some 86 ms
        // into a 250 ms fade.
        easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        // Starts from the opacity drawn now, which the curve then scales down to 0.
        const qreal from = m_opacity;
        const double total = std::chrono::duration<double>(fade).count();
        m_fade.start(
            fade,
            [this, from, total, easeOut](double seconds) {
                // A fade of zero length counts as finished instead of dividing by zero.
                setOpacity(from * (1 - easeOut.valueForProgress(total > 0 ? seconds / total : 1)));
            },
            [this] {
                // Hidden first: restoring the opacity before that would let the full banner flash
                // up. The next showing then starts opaque.
                setVisible(false);
                setOpacity(1);
            });
    }
    // When turning off, this is sent as the fade starts, not when the banner has disappeared.
    Q_EMIT presentedChanged(presented);
}

void TrashUndoBanner::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    // A top-level window is faded as a whole by the window system; a child has no window opacity
    // and needs a graphics effect, made on first use and owned by the widget.
    if (isWindow()) {
        setWindowOpacity(opacity);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void TrashUndoBanner::undo()
{
    // A banner on its way out takes no second undo.
    if (!m_presented)
        return;
    // The flag is cleared and the change reported before the owner's undo runs, so that code
    // already sees the banner as not presented, and a second click during the fade is ignored.
    present(false, undoFadeOut);
    if (m_onUndo)
        m_onUndo();
}

void TrashUndoBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    GlassSurface::paint(painter, QRectF(rect()), 6, AppColor::card());
}

} // namespace tessaly
