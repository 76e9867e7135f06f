/*
 * Builds the Trash window's content and keeps it in step with the store and the view model. A
 * store change rebuilds the rows, while the view model's signals refresh the selection, header and
 * failure banner or open a dialog. Clicks, keys and menu entries go back to the view model, and
 * permanent deletions pass through a confirmation first. The view model owns the selection and the
 * list mirrors it; m_applyingSelection keeps the view's own changes to the list from being taken
 * for the user's.
 */
#include "tessaly/Maintenance/TrashView.h"

#include "Core/Clock.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Maintenance/ContentUnavailableView.h"
#include "tessaly/Maintenance/TrashRow.h"
#include "tessaly/Maintenance/TrashViewModel.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/DotGridBackground.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// Each list item carries its screenshot's id under this role, so selection and key handling can go
// from item to screenshot without touching the row widget.
constexpr int idRole = Qt::UserRole + 1;

// A null item gives a null id, so callers can pass currentItem() or itemAt() unchecked and test
// the id instead.
QUuid idOf(const QListWidgetItem *item)
{
    return item ? item->data(idRole).toUuid() : QUuid();
}

// Shared by the header button and the context menu, so both word a batch alike: 3 gives "Restore
// 3", while 0 and 1 give plain "Restore".
QString restoreText(qsizetype count)
{
    return count >= 2 ? TrashView::tr("Restore %1").arg(count) : TrashView::tr("Restore");
}

QString deleteText(qsizetype count)
{
    return count >= 2 ? TrashView::tr("Delete %1 Forever").arg(count) : TrashView::tr("Delete Forever");
}

} // namespace

TrashView::TrashView(ScreenshotStore &store, MaintenanceViewEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("tessalyTrashView"));
    setAccessibleName(tr("Trash"));
    // Created before the store is connected below. Slots run in connection order, so on a store
    // change the view model prunes its selection first and rebuildRows then reads the pruned one.
    m_vm = new TrashViewModel(store, m_env.toasts, this);
    m_thumbnails = new FeedThumbnailLoader(m_env.thumbnailsOrShared(), m_env.clockOrSystem(), this);
    // The launch milestone belongs to the panel's first thumbnail, not to this window's.
    m_thumbnails->onFirstThumbnail = {};
    // The slots below and the first rebuildRows use the list, the header and the banner without
    // null checks, so the widgets must exist by now.
    buildLayout();

    connect(&store, &ScreenshotStore::trashedScreenshotsChanged, this, &TrashView::rebuildRows);
    connect(m_vm, &TrashViewModel::selectionChanged, this, [this] {
        applySelectionToList();
        updateHeader();
    });
    connect(m_vm, &TrashViewModel::failureChanged, this, &TrashView::updateFailure);
    // The signal fires for raising and for lowering the flag, and also when a request arrives
    // while the flag is up; only a raised flag opens a dialog.
    connect(m_vm, &TrashViewModel::showDeleteConfirmChanged, this, [this] {
        if (m_vm->showDeleteConfirm())
            presentDeleteConfirmation();
    });
    connect(m_vm, &TrashViewModel::showEmptyTrashConfirmChanged, this, [this] {
        if (m_vm->showEmptyTrashConfirm())
            presentEmptyConfirmation();
    });
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, [this] { restyle(); });
    // The connections only bring later changes, so the state that already exists is pulled in once
    // here.
    rebuildRows();
    updateFailure();
    restyle();
}

TrashView::~TrashView()
{
    // As a child widget the dialog would otherwise be destroyed by the base class, after this
    // class's members are gone, though its handlers use them. The pointer is null when no dialog
    // is left, and deleting null does nothing.
    delete m_confirmation.data();
}

void TrashView::buildLayout()
{
    // The canvas stays out of the layout: resizeEvent stretches it over the whole widget and keeps
    // it behind the rest.
    m_canvas = new AppCanvas(DotGridBackground::Strength::subdued, true, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("trashHeader"));
    m_header->setAutoFillBackground(true);
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *title = new QLabel(tr("Trash"), m_header);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_restoreBatch = new QPushButton(m_header);
    m_restoreBatch->setToolTip(tr("Restore selected screenshots"));
    m_deleteBatch = new QPushButton(m_header);
    m_deleteBatch->setToolTip(tr("Permanently delete selected screenshots"));
    m_emptyTrash = new QPushButton(tr("Empty Trash"), m_header);
    m_emptyTrash->setToolTip(tr("Permanently delete all items in Trash"));
    for (QPushButton *button : { m_restoreBatch, m_deleteBatch, m_emptyTrash })
        titleRow->addWidget(button);
    header->addLayout(titleRow);

    m_failureBanner = new QWidget(m_header);
    auto *banner = new QVBoxLayout(m_failureBanner);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(4);
    m_failureTitle = new QLabel(m_failureBanner);
    m_failureNextStep = new QLabel(m_failureBanner);
    for (QLabel *label : { m_failureTitle, m_failureNextStep }) {
        // Plain text keeps Qt from guessing that a message containing markup characters is rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        banner->addWidget(label);
    }
    QFont caption = m_failureTitle->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    // QFont is a value, so the next step keeps the normal weight and only the title gets the
    // medium weight set afterwards.
    m_failureNextStep->setFont(caption);
    caption.setWeight(QFont::Medium);
    m_failureTitle->setFont(caption);
    header->addWidget(m_failureBanner);
    layout->addWidget(m_header);

    m_content = new QStackedWidget(this);
    m_list = new QListWidget(m_content);
    m_list->setObjectName(QStringLiteral("trashList"));
    m_list->setAccessibleName(tr("Screenshots in Trash"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setFrameShape(QFrame::NoFrame);
    // Neither the list nor its viewport paints a background, which lets the canvas show through
    // between the rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // The filter sees key presses before the list does, so Return and Delete can be taken over
    // while the arrows stay with the list.
    m_list->installEventFilter(this);
    m_emptyState = new ContentUnavailableView(SymbolIcon::trash, tr("Trash is Empty"),
        tr("Screenshots you delete stay here for 30 days before permanent removal."), m_content);
    m_content->addWidget(m_list);
    m_content->addWidget(m_emptyState);
    layout->addWidget(m_content, 1);

    // The ids are passed by value, so the running batch keeps its own set while the selection
    // changes. The returned task is dropped on purpose: a QCoro task starts at once and runs on
    // without its handle.
    connect(
        m_restoreBatch, &QPushButton::clicked, this, [this] { m_vm->restoreScreenshots(m_vm->selection()); });
    connect(m_deleteBatch, &QPushButton::clicked, this, [this] { m_vm->requestDelete(m_vm->selection()); });
    connect(m_emptyTrash, &QPushButton::clicked, this, [this] { m_vm->setShowEmptyTrashConfirm(true); });
    // Carries the user's selection to the view model. Changes made by rebuildRows and
    // applySelectionToList raise the same signal and are skipped through the flag.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_applyingSelection)
            return;
        QSet<QUuid> ids;
        for (const QListWidgetItem *item : m_list->selectedItems())
            ids.insert(idOf(item));
        m_vm->setSelection(std::move(ids));
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, &TrashView::showContextMenu);
}

TrashRow *TrashView::row(const QUuid &id) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        if (idOf(m_list->item(i)) == id)
            return qobject_cast<TrashRow *>(m_list->itemWidget(m_list->item(i)));
    }
    return nullptr;
}

// Replaces all items and row widgets from the store's current list, then puts back the keyboard
// position and the selection, which clearing the list would lose.
void TrashView::rebuildRows()
{
    // Has to be read before clear(), which destroys the items.
    const QUuid current = idOf(m_list->currentItem());
    // Without the flag, clear() would report an empty selection and wipe the one in the view
    // model.
    m_applyingSelection = true;
    m_list->clear();
    // One moment for the whole rebuild, so rows trashed together can't show different days left.
    const QDateTime now = m_env.clockOrSystem().now();
    QListWidgetItem *currentItem = nullptr;
    for (const Screenshot &shot : m_store.trashedScreenshots()) {
        const int days = TrashRow::daysRemaining(shot.trashedAt, now, m_env.timeZone);
        auto *item = new QListWidgetItem(m_list);
        item->setData(idRole, shot.id());
        item->setData(Qt::AccessibleTextRole, TrashRow::accessibleLabel(shot, days));
        auto *row = new TrashRow(*m_thumbnails, shot, days, now);
        // An item does not take its size from its widget, so the row's hint is copied. The height
        // is at least 56: a hint of 48 becomes 56, one of 70 stays.
        item->setSizeHint(row->sizeHint().expandedTo(QSize(0, 56)));
        m_list->setItemWidget(item, row);
        // The handlers outlive this loop, so they capture a copy of the id and not the reference
        // to the store's element.
        const QUuid id = shot.id();
        connect(row, &TrashRow::restoreRequested, this, [this, id] { m_vm->restoreScreenshots({ id }); });
        connect(row, &TrashRow::deleteRequested, this, [this, id] { m_vm->requestDelete({ id }); });
        if (id == current)
            currentItem = item;
    }
    // NoUpdate moves only the keyboard position; the default would also select the row. If that
    // screenshot has left the Trash, no row is made current here.
    if (currentItem)
        m_list->setCurrentItem(currentItem, QItemSelectionModel::NoUpdate);
    m_applyingSelection = false;
    // Runs after the flag is cleared, since it raises and clears the flag itself.
    applySelectionToList();
    m_content->setCurrentWidget(m_list->count() > 0 ? static_cast<QWidget *>(m_list) : m_emptyState);
    // Needed even when the selection is unchanged, because the Empty Trash button depends on
    // whether the store still has trashed screenshots.
    updateHeader();
}

void TrashView::applySelectionToList()
{
    // Each setSelected can raise itemSelectionChanged with a half-applied state. For a selection
    // of A and B, the list would report only A after the first step, and the view model would drop
    // B.
    m_applyingSelection = true;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        const bool selected = m_vm->selection().contains(idOf(item));
        if (item->isSelected() != selected)
            item->setSelected(selected);
    }
    m_applyingSelection = false;
}

void TrashView::updateHeader()
{
    const qsizetype selected = m_vm->selection().size();
    // Below two the row's own buttons act; nothing here is ever shown disabled.
    m_restoreBatch->setVisible(selected >= 2);
    m_deleteBatch->setVisible(selected >= 2);
    // The texts follow the count even while the buttons are hidden, so they are right as soon as a
    // second row is selected.
    m_restoreBatch->setText(restoreText(selected));
    m_deleteBatch->setText(deleteText(selected));
    m_emptyTrash->setVisible(!m_store.trashedScreenshots().empty());
}

void TrashView::updateFailure()
{
    const auto &failure = m_vm->failure();
    m_failureBanner->setVisible(failure.has_value());
    m_failureTitle->setText(failure ? failure->title : QString());
    m_failureNextStep->setText(failure ? failure->nextStep : QString());
    // Title and next step are joined so that assistive tools can read the banner as one message.
    m_failureBanner->setAccessibleName(
        failure ? failure->title + QLatin1Char(' ') + failure->nextStep : QString());
}

// Palettes hold copies of the colours, so a change of colour scheme reaches these widgets only by
// reading AppColor again.
void TrashView::restyle()
{
    QPalette header = m_header->palette();
    header.setColor(QPalette::Window, AppColor::card());
    header.setColor(QPalette::WindowText, AppColor::ink());
    m_header->setPalette(header);
    QPalette red = m_failureTitle->palette();
    red.setColor(QPalette::WindowText, AppColor::red());
    m_failureTitle->setPalette(red);
    QPalette secondary = m_failureNextStep->palette();
    secondary.setColor(QPalette::WindowText, AppColor::secondary());
    m_failureNextStep->setPalette(secondary);
    QPalette destructive = m_deleteBatch->palette();
    destructive.setColor(QPalette::ButtonText, AppColor::red());
    m_deleteBatch->setPalette(destructive);
    m_emptyTrash->setPalette(destructive);
}

void TrashView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_list->setFocus(Qt::OtherFocusReason);
    // Every appearance, not only the first: the window is reused and may reopen days later.
    m_vm->purgeExpiredTrash();
}

void TrashView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_canvas->setGeometry(rect());
    // Lowered so that the canvas stays beneath its sibling widgets and does not cover the header
    // or the list.
    m_canvas->lower();
}

bool TrashView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // Nothing happens when nothing is selected, since requestDelete ignores an empty set;
            // the fallback to the current row is for Return only.
            m_vm->requestDelete(m_vm->selection());
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // The selection, or the row the keyboard is on when nothing is selected.
            QSet<QUuid> targets = m_vm->selection();
            if (targets.isEmpty() && !idOf(m_list->currentItem()).isNull())
                targets.insert(idOf(m_list->currentItem()));
            if (!targets.isEmpty())
                m_vm->restoreScreenshots(targets);
            // Consumed even without a target, so the list never handles Return itself.
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QStringList TrashView::contextMenuTexts(const QUuid &row) const
{
    const qsizetype count = m_vm->contextTargets(row).size();
    return { restoreText(count), deleteText(count) };
}

void TrashView::showContextMenu(const QPoint &at)
{
    // The position is in viewport coordinates, as itemAt expects; a click below the last row finds
    // no item and opens no menu.
    const QUuid id = idOf(m_list->itemAt(at));
    if (id.isNull())
        return;
    // Fixed when the menu opens and captured by value, so the action hits the screenshots its text
    // counted even if the selection changes meanwhile.
    const QSet<QUuid> targets = m_vm->contextTargets(id);
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself; otherwise each one would stay as
    // a child until the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(symbolIconImage(SymbolIcon::restore), restoreText(targets.size()), this,
        [this, targets] { m_vm->restoreScreenshots(targets); });
    menu->addAction(symbolIconImage(SymbolIcon::deleteForever), deleteText(targets.size()), this,
        [this, targets] { m_vm->requestDelete(targets); });
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

ConfirmationDialog *TrashView::openDialog(const QString &title, const QString &button)
{
    // At most one confirmation exists: a new one replaces the old, and the QPointer turns null
    // when its dialog is destroyed.
    delete m_confirmation.data();
    auto *dialog = new ConfirmationDialog({ title, tr("This cannot be undone."), button }, this);
    m_confirmation = dialog;
    return dialog;
}

void TrashView::presentDeleteConfirmation()
{
    // Read anew on each call, so a request that re-targets an open confirmation gets a dialog with
    // the new count.
    const qsizetype count = m_vm->pendingDeleteIDs().size();
    ConfirmationDialog *dialog = openDialog(count == 1 ? tr("Permanently delete this screenshot?")
                                                       : tr("Permanently delete %n screenshots?", nullptr, int(count)),
        tr("Delete Forever"));
    connect(dialog, &ConfirmationDialog::destructiveChosen, this, [this] { m_vm->confirmDelete(); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Only the current dialog may lower the flag; one that has been replaced must not close
        // the request of its successor.
        if (m_confirmation == dialog)
            m_vm->setShowDeleteConfirm(false);
        // Deferred because the dialog is still emitting its own signal here.
        dialog->deleteLater();
    });
    dialog->open();
}

void TrashView::presentEmptyConfirmation()
{
    const qsizetype count = qsizetype(m_store.trashedScreenshots().size());
    ConfirmationDialog *dialog
        = openDialog(tr("Permanently delete %n screenshots?", nullptr, int(count)), tr("Delete All"));
    connect(dialog, &ConfirmationDialog::destructiveChosen, this, [this] { m_vm->performEmptyTrash(); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Lowering the flag lets the next click on Empty Trash count as a change; with the flag
        // still up, the setter would return early and no dialog would open.
        if (m_confirmation == dialog)
            m_vm->setShowEmptyTrashConfirm(false);
        dialog->deleteLater();
    });
    dialog->open();
}

} // namespace tessaly
