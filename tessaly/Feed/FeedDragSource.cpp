/*
 * Turns a left press and move on the feed's viewport into a file drag. The event filter arms a row
 * on press and, once the pointer has moved far enough, hands the row's payload to beginDrag().
 * That names the files, has a worker write them and make the images, then builds the QDrag back on
 * the main thread and runs it. Because it waits twice, on the worker and in the drag's own loop,
 * it checks after each wait that the object still exists.
 */
#include "tessaly/Feed/FeedDragSource.h"

#include "tessaly/DragOut/DragExportFiles.h"
#include "tessaly/DragOut/ScreenshotDragPromiseDelegate.h"
#include "tessaly/Feed/FeedDragPayload.h"
#include "tessaly/Feed/FeedRows.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QDrag>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWidget>

#include <cmath>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcDrag, "halvrn7.tessaly.feed.drag")

FeedDropOutcome execDrag(QDrag &drag)
{
    // target() is null when the drop went to another program. A QDrag that is already gone counts
    // as dropped into an own window, so the dropped-out hook stays silent when the target is
    // unknown.
    QPointer<QDrag> guard(&drag);
    const Qt::DropAction action = drag.exec(Qt::CopyAction, Qt::CopyAction);
    // The drag's own loop ran: its source may be gone, and the QDrag with it.
    return FeedDropOutcome { action, !guard || guard->target() != nullptr };
}

// The pile of a stack is its cover and three other members; of anything else every item.
std::vector<size_t> pileOrder(const std::vector<QUuid> &ids, std::optional<QUuid> stackCoverID)
{
    std::vector<size_t> order;
    if (!stackCoverID) {
        for (size_t i = 0; i < ids.size(); ++i)
            order.push_back(i);
        return order;
    }
    // The cover comes first because pilePixmap() puts the first image on top. With six items and
    // the cover at index 2 the order is 2, 0, 1, 3; if the cover is not among the ids, the first
    // four items are taken.
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == *stackCoverID)
            order.push_back(i);
    }
    for (size_t i = 0; i < ids.size() && order.size() < 4; ++i) {
        if (ids[i] != *stackCoverID)
            order.push_back(i);
    }
    return order;
}

} // namespace

FeedDragSource::FeedDragSource(QWidget *viewport, Hooks hooks)
    : QObject(viewport)
    , m_viewport(viewport)
    , m_hooks(std::move(hooks))
{
    // These three hooks get defaults before the filter is installed, so later code calls them
    // unchecked. The other hooks may stay empty and are tested at each use.
    if (!m_hooks.exec)
        m_hooks.exec = &execDrag;
    if (!m_hooks.isButtonHeld)
        m_hooks.isButtonHeld = [] { return bool(QGuiApplication::mouseButtons() & Qt::LeftButton); };
    if (!m_hooks.hoveredRow)
        m_hooks.hoveredRow = [] { return FeedRows::hoveredFeedRowID; };
    viewport->installEventFilter(this);
}

// Presses and releases pass through, so the view still sees clicks. Moves are swallowed only while
// a row with something to carry is armed and the left button is down.
bool FeedDragSource::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_pressedRow.reset();
        if (mouse->button() != Qt::LeftButton)
            return false;
        const std::optional<QUuid> hovered = m_hooks.hoveredRow();
        qCDebug(lcDrag)
            << "drag: press, hovered" << hovered.value_or(QUuid()) << "under the press"
            << (m_hooks.rowAt ? m_hooks.rowAt(mouse->position().toPoint()) : std::nullopt).value_or(QUuid());
        // Only a press on the row the pointer hovers arms a drag: not the gaps, not a stale row.
        if (hovered && m_hooks.rowAt && m_hooks.rowAt(mouse->position().toPoint()) == hovered) {
            m_pressedRow = hovered;
            m_pressGlobal = mouse->globalPosition();
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_pressedRow.reset();
        return false;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressedRow || !(mouse->buttons() & Qt::LeftButton))
            return false;
        // Asked on each armed move, even below the threshold. A row that carries nothing is
        // disarmed at once, and the view gets this move and the later ones.
        FeedDrag drag = m_hooks.resolvePayload ? m_hooks.resolvePayload(*m_pressedRow) : FeedDrag {};
        if (drag.shots.empty()) {
            m_pressedRow.reset();
            return false;
        }
        const QPointF moved = mouse->globalPosition() - m_pressGlobal;
        // The distance is a straight line and must exceed 4: a move of (3, 3) is about 4.24 and
        // starts the drag, a move of (4, 0) does not.
        if (std::hypot(moved.x(), moved.y()) > dragThreshold) {
            // Disarmed before the drag begins, so that further moves of the same press cannot
            // start a second one.
            m_pressedRow.reset();
            beginDrag(std::move(drag));
        }
        return true;
    }
    default:
        return false;
    }
}

std::vector<std::pair<Screenshot, QString>> FeedDragSource::namedPayload(const std::vector<Screenshot> &shots)
{
    std::vector<std::pair<Screenshot, QString>> named;
    QSet<QString> used;
    // A screenshot without a local file is skipped before it takes a name, so it leaves no gap in
    // the numbering.
    for (const Screenshot &shot : shots) {
        if (!DragExportFiles::localExportFile(shot))
            continue;
        named.emplace_back(shot, FeedDragPayload::uniqueFileName(DragExportFiles::pngFileName(shot), used));
    }
    return named;
}

std::vector<FeedDragSource::Material> FeedDragSource::makeDragMaterials(
    const std::vector<std::pair<Screenshot, QString>> &named, std::optional<QUuid> stackCoverID)
{
    std::vector<Material> materials;
    // materials, ids and shots grow together, so an index from pileOrder() fits all three. A
    // screenshot whose export fails enters none of them.
    std::vector<QUuid> ids;
    std::vector<Screenshot> shots;
    for (const auto &[shot, filename] : named) {
        const std::optional<QString> file
            = ScreenshotDragPromiseDelegate::promiseDelegate(shot, filename)->exportFileURL();
        if (!file)
            continue;
        materials.push_back(Material { shot.id(), *file, std::nullopt });
        ids.push_back(shot.id());
        shots.push_back(shot);
    }
    // Only items shown in the pile get an image; the rest of a stack keep an empty one but still
    // go out as files.
    for (size_t i : pileOrder(ids, stackCoverID))
        materials[i].image = ScreenshotDragImage::image(shots[i]);
    return materials;
}

// The caller owns the result until QDrag::setMimeData() takes it over. If a single file cannot be
// opened, its URL is still offered, without the image bytes.
QMimeData *FeedDragSource::mimeData(const std::vector<Material> &materials)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const Material &material : materials)
        urls << QUrl::fromLocalFile(material.file);
    data->setUrls(urls);
    if (materials.size() == 1) {
        QFile file(materials.front().file);
        if (file.open(QIODevice::ReadOnly))
            data->setData(QStringLiteral("image/png"), file.readAll());
    }
    return data;
}

// Frames are centred on points 4 apart, then shifted so that the pile starts at (0, 0). Two 128 x
// 128 images span -64 to 68 on both axes: the pile is 132 x 132 and the hot spot (64, 64). At
// scale 2 the pixmap has 264 x 264 pixels, while the hot spot stays in unscaled units.
std::pair<QPixmap, QPoint> FeedDragSource::pilePixmap(
    const std::vector<std::optional<DragImage>> &images, qreal scale)
{
    const QSizeF placeholder(ScreenshotDragImage::shownSide, ScreenshotDragImage::shownSide);
    std::vector<QRectF> frames;
    QRectF bounds;
    for (size_t i = 0; i < images.size(); ++i) {
        const QSizeF size = images[i] ? images[i]->size : placeholder;
        const QPointF offset(double(pileStep) * double(i), double(pileStep) * double(i));
        frames.emplace_back(offset - QPointF(size.width() / 2, size.height() / 2), size);
        bounds = bounds.united(frames.back());
    }
    if (images.empty())
        return { QPixmap(), QPoint() };
    const QRect whole = bounds.toAlignedRect();
    QPixmap pile(whole.size() * scale);
    pile.setDevicePixelRatio(scale);
    pile.fill(Qt::transparent);
    QPainter painter(&pile);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The first on top: drawn last.
    for (size_t i = images.size(); i-- > 0;) {
        if (images[i])
            painter.drawImage(frames[i].translated(-whole.topLeft()), images[i]->image);
    }
    painter.end();
    return { pile, -whole.topLeft() };
}

// The payload is taken by value because its cover id is needed again after the wait. dragFinished
// is emitted only for a drag that was actually run; the early returns emit nothing.
QCoro::Task<> FeedDragSource::beginDrag(FeedDrag drag)
{
    // A drag requested while another is being prepared is dropped, not queued.
    if (m_preparing)
        co_return;
    std::vector<std::pair<Screenshot, QString>> named = namedPayload(drag.shots);
    if (named.empty())
        co_return;
    QPointer<FeedDragSource> self(this);
    m_preparing = true;
    auto preparing = runDetached(TaskPriority::userInitiated,
        [named = std::move(named), cover = drag.stackCoverID] { return makeDragMaterials(named, cover); });
    const std::vector<Material> materials = co_await preparing;
    if (!self)
        co_return;
    // Cleared before the checks below, so that a drag that does not start leaves the way open for
    // the next one.
    m_preparing = false;
    // The button came up while the files were written: that was a click, not a drag.
    if (materials.empty() || !m_hooks.isButtonHeld()) {
        qCInfo(lcDrag) << "drag: not started," << materials.size() << "files prepared";
        co_return;
    }
    std::vector<QUuid> ids;
    for (const Material &material : materials)
        ids.push_back(material.id);
    std::vector<std::optional<DragImage>> images;
    // The same ids and cover as on the worker give the same order, so these are exactly the items
    // an image was requested for.
    for (size_t i : pileOrder(ids, drag.stackCoverID))
        images.push_back(materials[i].image);
    auto [pixmap, hotSpot] = pilePixmap(images, m_viewport->devicePixelRatioF());
    auto *qdrag = new QDrag(m_viewport);
    qdrag->setMimeData(mimeData(materials));
    qdrag->setPixmap(pixmap);
    qdrag->setHotSpot(hotSpot);
    // Must come before exec, which returns only when the drag is over.
    if (m_hooks.dragBegan)
        m_hooks.dragBegan();
    qCInfo(lcDrag) << "drag: started with" << materials.size() << "files";
    // Not deleted here: the receiver may still be reading the data after the drop, and Qt's drag
    // keeps the object until that transfer is over (it deletes it then; its parent otherwise).
    const FeedDropOutcome outcome = m_hooks.exec(*qdrag);
    if (!self)
        co_return;
    // IgnoreAction means the drag was cancelled or refused.
    const bool droppedOut = outcome.action != Qt::IgnoreAction && !outcome.intoOwnWindow;
    qCInfo(lcDrag) << "drag: ended," << (droppedOut ? "dropped out" : "not dropped out");
    if (droppedOut && m_hooks.droppedOut)
        m_hooks.droppedOut();
    Q_EMIT dragFinished(outcome);
}

} // namespace tessaly
