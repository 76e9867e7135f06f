/*
 * Lays a text selection and clickable items over a picture, using the lines and items of a shared
 * analysis whose boxes are scaled to the widget's size on each use. A press on a line sets anchor
 * and focus to one position, moves shift only the focus, and the release drops a selection that
 * stayed empty; painting reads the same two positions. Items are tried before lines, so a press on
 * an item leads to its menu instead of starting a selection.
 */
#include "tessaly/QuickLook/LiveTextView.h"

#include "tessaly/Detail/DetailClipboard.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {

namespace {

// One pointer shared by all views. It turns null by itself when the view it names is destroyed, so
// current() does not hand out a dead one.
QPointer<LiveTextView> &currentView()
{
    static QPointer<LiveTextView> view;
    return view;
}

// Presses a little beside a line still land in it: line boxes hug the glyphs.
constexpr double lineSlop = 3;

bool isConcealed(const LiveTextAnalysis::Item &item)
{
    return item.dataKind
        && (*item.dataKind == DetectedDataItem::Kind::code
            || *item.dataKind == DetectedDataItem::Kind::password);
}

} // namespace

LiveTextView::LiveTextView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, moves arrive only while a button is held, and updateCursor would not run
    // on a mere hover.
    setMouseTracking(true);
    setAccessibleName(tr("Live Text"));
    // The newest view is the one the copy command reads.
    currentView() = this;
}

LiveTextView::~LiveTextView() = default;

LiveTextView *LiveTextView::current()
{
    return currentView().data();
}

void LiveTextView::setCurrent(LiveTextView *view)
{
    currentView() = view;
}

void LiveTextView::setAnalysis(std::shared_ptr<const LiveTextAnalysis> analysis)
{
    // Compared by identity: a new analysis of the same picture starts without a selection.
    if (analysis != m_analysis) {
        // Anchor and focus are positions in the old analysis and mean nothing in another, so they
        // go before it is replaced.
        resetSelection();
        m_analysis = std::move(analysis);
    }
    update();
}

QRectF LiveTextView::rectOf(const OCRSearchHighlight::MatchBox &box) const
{
    // The view covers the picture exactly: the fitted mapping.
    return OCRSearchHighlight::place(box, QSizeF(size()), 0, 0, OCRSearchHighlight::ContentMode::fit, {});
}

QRectF LiveTextView::rectOf(const Rect &normalized) const
{
    const double w = width();
    const double h = height();
    const Rect r = normalized.standardized();
    // The normalized y counts from the bottom and the widget's from the top, hence the flip. In a
    // view of 200 by 100, x 0.1, y 0.2, width 0.5, height 0.1 becomes left 20, top 70, width 100,
    // height 10.
    return QRectF(r.x * w, (1 - r.y - r.height) * h, r.width * w, r.height * h);
}

std::optional<LiveTextAnalysis::Position> LiveTextView::positionAt(QPointF point, bool nearest) const
{
    if (!m_analysis || m_analysis->lines.empty())
        return std::nullopt;
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (int i = 0; i < int(m_analysis->lines.size()); ++i) {
        const QRectF line = rectOf(m_analysis->lineBox(i));
        const QRectF near = line.adjusted(-lineSlop, -lineSlop, lineSlop, lineSlop);
        if (near.contains(point)) {
            best = i;
            break;
        }
        const double dy
            = point.y() < line.top() ? line.top() - point.y() : std::max(0.0, point.y() - line.bottom());
        const double dx
            = point.x() < line.left() ? line.left() - point.x() : std::max(0.0, point.x() - line.right());
        const double distance = dy * 1000 + dx;
        if (nearest && distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (best < 0)
        return std::nullopt;
    const QRectF line = rectOf(m_analysis->lineBox(best));
    const qsizetype n = m_analysis->characterCount(best);
    const double share = line.width() > 0 ? (point.x() - line.left()) / line.width() : 0;
    // Treats characters as equally wide and rounds to the nearest gap between them. On a line from
    // x 50, 200 wide, with 10 characters, a point at 97 gives 0.235, then 2.35, then position 2.
    // Points beyond either end clamp to 0 or 10.
    const auto character = qsizetype(std::lround(std::clamp(share, 0.0, 1.0) * double(n)));
    return LiveTextAnalysis::Position { best, character };
}

const LiveTextAnalysis::Item *LiveTextView::itemAt(QPointF point) const
{
    if (!m_analysis)
        return nullptr;
    // Where boxes overlap the first item in the list wins. The pointer leads into m_analysis and
    // must not be kept past a change of analysis.
    for (const LiveTextAnalysis::Item &item : m_analysis->items) {
        if (rectOf(item.box).contains(point))
            return &item;
    }
    return nullptr;
}

bool LiveTextView::hasInteractiveItem(QPointF point) const
{
    return itemAt(point) != nullptr;
}

bool LiveTextView::hasActiveTextSelection() const
{
    // Equal positions count as no selection, and so does a stretch that covers no box, so a true
    // answer means there is something to paint.
    return m_analysis && m_anchor && m_focus && *m_anchor != *m_focus
        && !m_analysis->boxes(*m_anchor, *m_focus).empty();
}

QString LiveTextView::selectedText() const
{
    if (!hasActiveTextSelection())
        return {};
    return m_analysis->text(*m_anchor, *m_focus);
}

void LiveTextView::resetSelection()
{
    // The signal goes out only if an anchor was set, so repeated resets stay silent.
    const bool had = m_anchor.has_value();
    m_anchor.reset();
    m_focus.reset();
    m_dragging = false;
    if (had) {
        update();
        Q_EMIT selectionChanged();
    }
}

void LiveTextView::select(LiveTextAnalysis::Position from, LiveTextAnalysis::Position to)
{
    if (!m_analysis)
        return;
    m_anchor = from;
    m_focus = to;
    update();
    Q_EMIT selectionChanged();
}

void LiveTextView::setSelectableItemsHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

QMenu *LiveTextView::itemMenu(const LiveTextAnalysis::Item &item)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(item.display);
    const QUrl url = DetailClipboard::parsedURL(item.value);
    // Whatever was on the screen made the picture: only web addresses open on a click.
    if (m_services.openURL && DetailClipboard::opensOnClick(url)) {
        menu->addAction(tr("Open Link"), this, [open = m_services.openURL, url] { open(url); });
    }
    if (m_services.pasteboard) {
        // The item is captured by value because the menu stays open after the press is handled,
        // and the analysis that owns the item may be replaced by then.
        menu->addAction(tr("Copy"), this, [pasteboard = m_services.pasteboard, item] {
            DetailClipboard::copyText(*pasteboard, item.value, isConcealed(item));
        });
    }
    return menu;
}

void LiveTextView::updateCursor(QPointF point)
{
    if (hasInteractiveItem(point))
        setCursor(Qt::PointingHandCursor);
    else if (positionAt(point, false))
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
}

void LiveTextView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (event->button() == Qt::LeftButton) {
        if (const LiveTextAnalysis::Item *item = itemAt(point)) {
            QMenu *menu = itemMenu(*item);
            // An empty menu is not shown, so it would not close and WA_DeleteOnClose would not
            // free it; it is deleted here.
            if (menu->actions().isEmpty())
                delete menu;
            else
                menu->popup(event->globalPosition().toPoint());
            event->accept();
            return;
        }
        if (const std::optional<LiveTextAnalysis::Position> at = positionAt(point, false)) {
            m_anchor = at;
            m_focus = at;
            m_dragging = true;
            update();
            Q_EMIT selectionChanged();
            event->accept();
            return;
        }
    }
    // While a selection stands, a press anywhere over the picture ends it, as in text.
    if (hasActiveTextSelection()) {
        resetSelection();
        event->accept();
        return;
    }
    event->ignore();
}

void LiveTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        // Asking for the nearest line keeps the selection following a pointer that has left the
        // text. The anchor stays put, so dragging backwards works too.
        if (const std::optional<LiveTextAnalysis::Position> at = positionAt(event->position(), true)) {
            m_focus = at;
            update();
            Q_EMIT selectionChanged();
        }
        event->accept();
        return;
    }
    updateCursor(event->position());
    event->ignore();
}

void LiveTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    m_dragging = false;
    // A click on a line without a drag selects nothing.
    if (!hasActiveTextSelection())
        resetSelection();
    event->accept();
}

void LiveTextView::paintEvent(QPaintEvent *)
{
    if (!m_analysis)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_highlighted) {
        QColor glow = palette().color(QPalette::Highlight);
        glow.setAlphaF(0.25);
        painter.setBrush(glow);
        for (int i = 0; i < int(m_analysis->lines.size()); ++i)
            painter.drawRoundedRect(rectOf(m_analysis->lineBox(i)).adjusted(-2, -2, 2, 2), 3, 3);
    }
    if (hasActiveTextSelection()) {
        QColor selection = palette().color(QPalette::Highlight);
        selection.setAlphaF(0.4);
        painter.setBrush(selection);
        for (const OCRSearchHighlight::MatchBox &box : m_analysis->boxes(*m_anchor, *m_focus))
            painter.drawRect(rectOf(box));
    }
    // The items a click acts on are underlined, as links are.
    QPen underline(palette().color(QPalette::Link), 1.5);
    // The brush may still hold the glow or selection colour, which would fill the code frames
    // drawn below.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(underline);
    for (const LiveTextAnalysis::Item &item : m_analysis->items) {
        const QRectF r = rectOf(item.box);
        if (item.kind == LiveTextAnalysis::Item::Kind::code)
            painter.drawRoundedRect(r, 4, 4);
        else
            painter.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
    }
}

} // namespace tessaly
