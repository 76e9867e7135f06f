/*
 * Shows a floating line about a running download of originals and keeps it in step with the
 * activity centre and the bottom bar heights. Signals from both lead to one method, follow(),
 * which reads the current state afresh, renews the symbol, text and margins, and then decides
 * whether the opacity has to change. Visibility is carried by the opacity effect alone, so the
 * widget is never hidden here. Painting and layout share the same lift and have to agree on it.
 */
#include "tessaly/Progress/ActivityOverlay.h"

#include "Platform/Appearance/MotionPreferenceSource.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/BottomActionBarMetrics.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace tessaly {

// A null metrics or clock falls back to the shared one, so both references are bound for the
// widget's whole life. The fade is built on m_clock, which must therefore stay declared before
// m_fade.
ActivityOverlay::ActivityOverlay(Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_activity(environment.activity)
    , m_metrics(environment.metrics ? *environment.metrics : BottomActionBarMetrics::shared())
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_motion(environment.motion)
    , m_fade(m_clock, this)
{
    setObjectName(QStringLiteral("activityOverlay"));
    // Clicks and scrolls go through to the content beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(4);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(AppFont::caption());
    m_spinner = new QLabel(this);
    m_spinner->setPixmap(symbolIconTinted(SymbolIcon::refresh, AppColor::accent(), 12, devicePixelRatioF()));
    row->addWidget(m_icon);
    row->addWidget(m_text);
    row->addWidget(m_spinner);
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    if (m_activity) {
        connect(m_activity, &ActivityCenter::downloadingOriginalIDsChanged, this, &ActivityOverlay::follow);
        connect(m_activity, &ActivityCenter::isSearchActiveChanged, this, &ActivityOverlay::follow);
    }
    connect(&m_metrics, &BottomActionBarMetrics::heightsChanged, this, &ActivityOverlay::follow);
    // Runs last because it writes to the labels and the effect created above; being the first run,
    // it sets the opacity without a fade.
    follow();
}

std::optional<ActivityOp> ActivityOverlay::shownOperation() const
{
    // The QPointer turns null if the activity centre is destroyed first, which then counts as no
    // download.
    if (!m_activity || m_activity->isSearchActive())
        return std::nullopt;
    for (const ActivityOp &op : m_activity->activeOperations())
        if (op.kind == ActivityOp::Kind::download)
            return op;
    return std::nullopt;
}

double ActivityOverlay::opacity() const
{
    return m_opacity->opacity();
}

qreal ActivityOverlay::lift() const
{
    return m_metrics.tallest();
}

void ActivityOverlay::follow()
{
    const std::optional<ActivityOp> op = shownOperation();
    m_icon->setPixmap(symbolIconTinted(
        op ? op->systemImage : SymbolIcon::downloadFill, AppColor::accent(), 12, devicePixelRatioF()));
    m_text->setText(op ? op->label : tr("Downloading originals"));
    setAccessibleName(op ? op->label : QString());
    // Says nothing to a screen reader while there is nothing to say.
    m_text->setAccessibleName(op ? op->label : QString());
    // The 12 is the gap around the capsule, as in paintEvent(), and 8 or 4 is the padding inside
    // it. With a bar of 50 the bottom margin is 12 + 4 + 50 = 66.
    setContentsMargins(12 + 8, 12 + 4, 12 + 8, 12 + 4 + int(lift()));

    const std::optional<QString> label = op ? std::optional<QString>(op->label) : std::nullopt;
    const double target = op ? 1 : 0;
    // Symbol, text and margins are already renewed at this point; only the opacity is left alone
    // when the label stays the same. Without this check a mere change of bar height would restart
    // the fade.
    if (!m_first && label == m_shownLabel)
        return;
    const bool animate = !m_first && !(m_motion && m_motion->reduceMotion());
    m_first = false;
    m_shownLabel = label;
    if (!animate) {
        // A fade still under way would go on writing its own opacity over the target, so it is
        // stopped first.
        m_fade.stop();
        m_opacity->setOpacity(target);
        return;
    }
    // Starting from the present opacity lets a fade that is reversed halfway turn round without a
    // jump. A change from one label to another at full opacity runs from 1 to 1 and shows nothing.
    const double from = m_opacity->opacity();
    const double seconds = fade.count() / 1000.0;
    m_fade.start(fade, [this, from, target, seconds](double t) {
        const double x = std::min(1.0, t / seconds);
        // Quadratic ease in and out: x = 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives 0.875. The
        // two halves meet at 0.5.
        const double eased = x < 0.5 ? 2 * x * x : 1 - (-2 * x + 2) * (-2 * x + 2) / 2;
        m_opacity->setOpacity(from + (target - from) * eased);
    });
}

void ActivityOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The lift is taken off the bottom only, so the widget reaches down behind the bar while the
    // capsule ends 12 above it.
    const QRectF capsule = QRectF(rect()).adjusted(12, 12, -12, -12 - lift());
    QColor fill = AppColor::card();
    fill.setAlphaF(0.86);
    GlassSurface::paint(painter, capsule, capsule.height() / 2, fill);
}

} // namespace tessaly
