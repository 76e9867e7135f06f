/*
 * Shows the store's private screenshots as a list, or an explanatory empty state when there are
 * none. A store change rebuilds the rows from scratch, keeping selection and current row by id.
 * The button, context menu and Return key all hand ids to the view model, which writes to the
 * store; the row goes away when the store's change signal triggers the next rebuild. The thumbnail
 * loader is shared by the rows and must exist before the first rebuild.
 */
#include "tessaly/Maintenance/PrivateView.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Maintenance/ContentUnavailableView.h"
#include "tessaly/Maintenance/PrivateRow.h"
#include "tessaly/Maintenance/PrivateViewModel.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/DotGridBackground.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcPrivateView, "private")

namespace {

// The item role that holds the screenshot's id, which links a list item to its screenshot.
constexpr int idRole = Qt::UserRole + 1;

QUuid idOf(const QListWidgetItem *item)
{
    // No item gives a null id, so callers can pass the result of itemAt() or currentItem()
    // unchecked.
    return item ? item->data(idRole).toUuid() : QUuid();
}

} // namespace

PrivateView::PrivateView(ScreenshotStore &store, MaintenanceViewEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("tessalyPrivateView"));
    setAccessibleName(tr("Private Screenshots"));
    m_vm = new PrivateViewModel(store, this);
    // Reads m_env and not the parameter, which was moved from in the initializer list.
    m_thumbnails = new FeedThumbnailLoader(m_env.thumbnailsOrShared(), m_env.clockOrSystem(), this);
    m_thumbnails->onFirstThumbnail = {};
    m_canvas = new AppCanvas(DotGridBackground::Strength::subdued, true, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new QStackedWidget(this);
    m_list = new QListWidget(m_content);
    m_list->setObjectName(QStringLiteral("privateList"));
    m_list->setAccessibleName(tr("Private screenshots"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setFrameShape(QFrame::NoFrame);
    // Both the viewport and the list stop filling their background, so the dotted canvas behind
    // them shows through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // Key presses go to the focused list and not to this widget, so Return has to be caught with a
    // filter.
    m_list->installEventFilter(this);
    m_emptyState = new ContentUnavailableView(SymbolIcon::lockOutline, tr("No Private Screenshots"),
        tr("Private screenshots are hidden locally and skipped by future uploads. Copies already in your "
           "cloud "
           "library or on other devices are not removed."),
        m_content);
    m_content->addWidget(m_list);
    m_content->addWidget(m_emptyState);
    layout->addWidget(m_content);

    connect(&store, &ScreenshotStore::privateScreenshotsChanged, this, &PrivateView::rebuildRows);
    connect(m_list, &QListWidget::customContextMenuRequested, this, &PrivateView::showContextMenu);
    // The signal reports later changes only; this call fills the list the first time, once the
    // list, stack and loader exist.
    rebuildRows();
}

PrivateRow *PrivateView::row(const QUuid &id) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        // A linear search; an id that is not listed returns null.
        if (idOf(m_list->item(i)) == id)
            return qobject_cast<PrivateRow *>(m_list->itemWidget(m_list->item(i)));
    }
    return nullptr;
}

QStringList PrivateView::listedIDs() const
{
    QStringList ids;
    for (int i = 0; i < m_list->count(); ++i)
        ids << idOf(m_list->item(i)).toString(QUuid::WithoutBraces);
    return ids;
}

void PrivateView::rebuildRows()
{
    // Selection is remembered as ids because clear() deletes the items, which leaves pointers to
    // them dangling.
    QSet<QUuid> selected;
    for (const QListWidgetItem *item : m_list->selectedItems())
        selected.insert(idOf(item));
    const QUuid current = idOf(m_list->currentItem());
    m_list->clear();
    for (const Screenshot &shot : m_store.privateScreenshots()) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(idRole, shot.id());
        item->setData(Qt::AccessibleTextRole, PrivateRow::accessibleLabel(shot));
        auto *row = new PrivateRow(*m_thumbnails, shot);
        // The row's height is at least 56: a 44 high thumbnail with margins of 4 above and below
        // needs 52 and is raised to 56.
        item->setSizeHint(row->sizeHint().expandedTo(QSize(0, 56)));
        // The list takes ownership of the row, which was created without a parent.
        m_list->setItemWidget(item, row);
        // Copied for the lambda, since the button is pressed long after this loop variable is
        // gone.
        const QUuid id = shot.id();
        connect(row, &PrivateRow::removeRequested, this, [this, id] { m_vm->remove(id); });
        // NoUpdate moves the keyboard position without touching the selection, which the next step
        // restores separately. Screenshots that have left the store match nothing here, so their
        // selection simply lapses.
        if (id == current)
            m_list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        item->setSelected(selected.contains(id));
    }
    // Chosen after the loop, so removing the last screenshot switches to the empty state and a new
    // one switches back.
    m_content->setCurrentWidget(m_list->count() > 0 ? static_cast<QWidget *>(m_list) : m_emptyState);
}

void PrivateView::removeSelected()
{
    QList<QListWidgetItem *> items = m_list->selectedItems();
    // With nothing selected, Return acts on the row that has the keyboard position.
    if (items.isEmpty() && m_list->currentItem())
        items = { m_list->currentItem() };
    for (const QListWidgetItem *item : std::as_const(items))
        m_vm->remove(idOf(item));
}

void PrivateView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus goes to the list on each show, so arrows and Return work without a click first.
    m_list->setFocus(Qt::OtherFocusReason);
    PrivateViewModel::trackOpened();
    qCInfo(lcPrivateView) << "private list shown:" << m_list->count() << "screenshots";
}

void PrivateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The canvas is not in the layout, so it is sized by hand, and lowered to stay behind the
    // content.
    m_canvas->setGeometry(rect());
    m_canvas->lower();
}

bool PrivateView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The main Return key and the keypad's Enter have separate key codes. Returning true
        // consumes the press so the list does not handle it too.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            removeSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PrivateView::showContextMenu(const QPoint &at)
{
    // The position is in viewport coordinates, which itemAt() expects and which the mapping to the
    // screen below relies on. Empty space gives a null id and no menu.
    const QUuid id = idOf(m_list->itemAt(at));
    if (id.isNull())
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu must outlive this function; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(symbolIconImage(SymbolIcon::lockOutline), tr("Remove from Private"), this,
        [this, id] { m_vm->remove(id); });
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

} // namespace tessaly
