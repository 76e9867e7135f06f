/*
 * Paints the badge as a capsule with an icon and a label, and keeps it positioned over a
 * thumbnail. overlay() makes the badge a child of the thumbnail and attaches a placer that
 * recomputes its geometry on each resize. sizeHint() and paintEvent() share the same insets and
 * font metrics, so a change to the layout of one must be made in the other.
 */
#include "tessaly/UIKit/SharedBadge.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessaly {

namespace {
constexpr int horizontalInset = 8;
constexpr int verticalInset = 4;
constexpr int spacing = 4;

// Keeps a badge in its corner of the thumbnail as the thumbnail resizes.
class BadgePlacer : public QObject {
public:
    // Being a child of the badge, the placer is destroyed with it, and Qt then drops the event
    // filter, so m_badge does not dangle.
    BadgePlacer(SharedBadge *badge, Qt::Alignment alignment)
        : QObject(badge)
        , m_badge(badge)
        , m_alignment(alignment)
    {
    }

    void place()
    {
        QWidget *host = m_badge->parentWidget();
        const QRect area = host->rect().adjusted(4, 4, -4, -4);
        const QSize size = m_badge->sizeHint();
        int x = area.left() + (area.width() - size.width()) / 2;
        if (m_alignment & Qt::AlignLeft)
            x = area.left();
        else if (m_alignment & Qt::AlignRight)
            x = area.right() + 1 - size.width();
        int y = area.top() + (area.height() - size.height()) / 2;
        if (m_alignment & Qt::AlignTop)
            y = area.top();
        else if (m_alignment & Qt::AlignBottom)
            y = area.bottom() + 1 - size.height();
        m_badge->setGeometry(QRect(QPoint(x, y), size));
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            place();
        // The event is only observed, so the thumbnail still handles its own resize.
        return false;
    }

private:
    SharedBadge *m_badge;
    Qt::Alignment m_alignment;
};
} // namespace

SharedBadge::SharedBadge(bool canEdit, QWidget *parent)
    : QWidget(parent)
    , m_canEdit(canEdit)
{
    // Lets clicks reach the thumbnail below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(text(canEdit));
    setAccessibleDescription(hint(canEdit));
}

QString SharedBadge::text(bool canEdit)
{
    return canEdit ? tr("Shared") : tr("View Only");
}

QString SharedBadge::hint(bool canEdit)
{
    return canEdit ? tr("Shared with you, and you can edit it") : tr("The owner hasn't granted edit access");
}

QSize SharedBadge::sizeHint() const
{
    const QFontMetrics metrics(AppFont::caption2Semibold());
    const int symbol = QFontMetrics(AppFont::caption2Bold()).height();
    // With a 14 px symbol and a 40 px label this gives 16 + 14 + 4 + 40 = 74.
    const int width = horizontalInset * 2 + symbol + spacing + metrics.horizontalAdvance(text(m_canEdit));
    const int height = verticalInset * 2 + std::max(symbol, metrics.height());
    return { width, height };
}

SharedBadge *SharedBadge::overlay(QWidget *thumbnail, bool isShared, bool canEdit, Qt::Alignment alignment)
{
    if (!isShared || !thumbnail)
        return nullptr;
    auto *badge = new SharedBadge(canEdit, thumbnail);
    auto *placer = new BadgePlacer(badge, alignment);
    thumbnail->installEventFilter(placer);
    // Placed once by hand, because the filter acts only on later resizes.
    placer->place();
    // A child added to a parent that is already visible stays hidden until shown.
    badge->show();
    return badge;
}

void SharedBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box(rect());
    // A radius of half the height makes both ends semicircles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, withOpacity(Qt::black, 0.45));

    const int symbol = QFontMetrics(AppFont::caption2Bold()).height();
    // The tinted icon comes from a pixmap cache keyed by size, colour and pixel ratio, so repaints
    // seldom render it again.
    const QPixmap icon = symbolIconTinted(
        m_canEdit ? SymbolIcon::pencil : SymbolIcon::lock, AppColor::white(), symbol, devicePixelRatioF());
    const int top = (height() - symbol) / 2;
    painter.drawPixmap(QRect(horizontalInset, top, symbol, symbol), icon);
    painter.setPen(AppColor::white());
    painter.setFont(AppFont::caption2Semibold());
    // Takes what sizeHint() left for the label: at 74 px wide with a 14 px symbol, it starts at 26
    // and is 40 wide.
    const QRect textArea(horizontalInset + symbol + spacing, 0, width() - horizontalInset * 2 - symbol - spacing, height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, text(m_canEdit));
}

} // namespace tessaly
