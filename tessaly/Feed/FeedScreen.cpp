/*
 * Runs the feed panel: it lays out the search field, the source filter and the list, and turns
 * keys and clicks into selection, preview, stack and trash actions. Input comes in through an
 * event filter and goes to the view model, whose signals then scroll the list, update the fields
 * and raise prompts. The members of an opened stack share one list row, so clicks, anchors and
 * arrow steps inside it are worked out from a frame computed from that row's rectangle. The
 * preview, the fetcher of originals and the hold on the panel are optional neighbours, tested
 * before use. The layout has to be built before the view model is connected, since those
 * connections use its widgets.
 */
#include "tessaly/UIKit/DotGridBackground.h"
#include "tessaly/Feed/FeedScreen.h"

#include "tessaly/Feed/ExpandedGroupFrame.h"
#include "tessaly/Feed/FeedCellDelegate.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedOriginalFetcher.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Feed/FeedQuickLook.h"
#include "tessaly/Feed/FeedRows.h"
#include "tessaly/Feed/FeedSharePicker.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Feed/SourceFilterOption.h"
#include "tessaly/Feed/StackCollapseControl.h"
#include "Persistence/AppFileLocations.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/TrashUndoBanner.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QCoro/QCoroFuture>
#include <QFileInfo>

namespace tessaly {

FeedScreen::FeedScreen(
    FeedViewModel &viewModel, ThumbnailCache &thumbnails, FeedScreenNeighbours neighbours, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_neighbours(std::move(neighbours))
{
    setAccessibleName(tr("Tessaly History"));
    setObjectName(QStringLiteral("historyPanel"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // The loader comes before the model, which keeps a reference to it, and both come before
    // buildLayout, which hands the model to the list. They are children of this screen and go with
    // it.
    m_thumbnails = new FeedThumbnailLoader(thumbnails, viewModel.clock(), this);
    m_model = new FeedListModel(viewModel, *m_thumbnails, this);
    buildLayout();
    buildDragSource();
    buildShortcuts();
    connectViewModel();
    buildPanelParts();
    observeOnboardingDonePrompt();
    // The cards show the downloads the activity centre knows, whoever began them.
    connect(&activity(), &ActivityCenter::downloadingOriginalIDsChanged, this,
        [this] { m_model->setDownloadingOriginals(activity().downloadingOriginalIDs()); });
    // The signal tells of changes only; downloads that were already running are taken over here.
    m_model->setDownloadingOriginals(activity().downloadingOriginalIDs());
}

FeedScreen::~FeedScreen() = default;

ActivityCenter &FeedScreen::activity() const
{
    // An instance handed in by the owner wins over the shared one. Callers come through here, so
    // the screen does not mix the two.
    return m_neighbours.activity ? *m_neighbours.activity : ActivityCenter::shared();
}

const QSet<QUuid> &FeedScreen::downloadingOriginals() const
{
    return activity().downloadingOriginalIDs();
}

ToastHUD &FeedScreen::toasts() const
{
    return m_neighbours.toasts ? *m_neighbours.toasts : ToastHUD::shared();
}

void FeedScreen::setVisibleSearchField(QLineEdit *field)
{
    m_visibleSearch = field;
    // The window around shows that field and takes Find for it; a second Find here would make
    // the key ambiguous.
    for (QShortcut *shortcut : std::as_const(m_shortcuts)) {
        // Passing no field enables Find again, so the key has one taker in either case.
        if (shortcut->key() == QKeySequence(QKeySequence::Find))
            shortcut->setEnabled(!field);
    }
}

bool FeedScreen::isSearchFocused() const
{
    return m_search->hasFocus() || (m_visibleSearch && m_visibleSearch->hasFocus());
}

void FeedScreen::clearSearchFocus()
{
    for (QWidget *field : { static_cast<QWidget *>(m_search), m_visibleSearch.data() })
        if (field && field->hasFocus())
            field->clearFocus();
}

void FeedScreen::prepareForSurroundingAction()
{
    clearSearchFocus();
    closeQuickLookPopover();
    // The list takes the focus last, after the search fields have given it up and the preview has
    // closed. The screen's shortcuts do nothing while a search field has the focus.
    m_view->setFocus(Qt::OtherFocusReason);
}

void FeedScreen::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto *bar = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search screenshots"));
    m_search->setClearButtonEnabled(true);
    m_search->setText(m_viewModel.searchQuery());
    m_source = new QComboBox(this);
    m_source->setAccessibleName(tr("Show screenshots from"));
    // The entries keep the order of SourceFilterOption::all(), because the index of an entry is
    // used as an index into that list, both when the user chooses and when the active filter is
    // shown.
    for (const SourceFilterOption &option : SourceFilterOption::all())
        m_source->addItem(option.label);
    bar->addWidget(m_search, 1);
    bar->addWidget(m_source);
    layout->addLayout(bar);

    m_undoBanner = new TrashUndoBanner(m_viewModel.clock(), QString(), [this] {
        // A copy, so that the set being restored stays whole even if m_lastBatchTrashedIDs changes
        // during the undo.
        const QSet<QUuid> ids = m_lastBatchTrashedIDs;
        undoBatchTrash(ids);
    }, this);
    m_undoBanner->setVisible(false);
    layout->addWidget(m_undoBanner);

    m_view = new QListView(this);
    m_view->setAccessibleName(tr("Screenshots"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new FeedCellDelegate(m_view));
    // Rows are as tall as their content (image ratio, an opened stack), and follow the width.
    m_view->setUniformItemSizes(false);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selection lives in the view model and is fed by the event filter; a second one kept by
    // the list would drift away from it.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFrameShape(QFrame::NoFrame);
    // Keys arrive at the list itself and mouse events at its viewport, so the filter has to sit on
    // both.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    m_view->viewport()->setMouseTracking(true);
    m_search->installEventFilter(this);
    m_collapseControl = new StackCollapseControl([this] { collapseStack(); }, m_view->viewport());
    m_collapseControl->hide();
    // The dot texture behind the feed: the rows and the state card lie on it and keep their
    // clicks; the list's own background is left clear so the dots show between the cards.
    m_feedBackdrop = new DotGridBackground(DotGridBackground::Strength::prominent, false, 1.5, 28, this);
    m_feedBackdrop->setObjectName(QStringLiteral("feedDotTexture"));
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);
    QWidget *areaHost = m_feedBackdrop;
    m_area = new QStackedLayout(areaHost);
    m_area->setContentsMargins(0, 0, 0, 0);
    m_area->addWidget(m_view);
    layout->addWidget(areaHost, 1);

    // textEdited reports the user's typing but not setText, so writing the view model's query back
    // into the field does not start a loop.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_viewModel.setSearchQuery(text); });
    // activated likewise reports only a choice by the user; syncSource can set the current entry
    // without choosing a scope again.
    connect(m_source, &QComboBox::activated, this,
        [this](int index) { chooseScope(SourceFilterOption::all()[size_t(index)].origin); });
    QScrollBar *scroll = m_view->verticalScrollBar();
    // The newest row is at the bottom, so the feed is at its newest end when the bar is at its
    // maximum. A feed that fits without scrolling has a value and a maximum of 0 and counts as at
    // the newest end; it asks for no further page here, nor does a feed under a search.
    const auto followScroll = [this, scroll] {
        m_viewModel.setIsAtNewest(scroll->value() >= scroll->maximum());
        // The oldest loaded screenshots are at the top: near it, load the next page.
        if (scroll->maximum() > 0 && scroll->value() <= FeedCellDelegate::cardHeight * 3 && m_viewModel.searchQuery().isEmpty())
            m_viewModel.loadMoreIfNeeded();
    };
    connect(scroll, &QScrollBar::valueChanged, this, followScroll);
    connect(scroll, &QScrollBar::valueChanged, this, &FeedScreen::placeCollapseControl);
    connect(scroll, &QScrollBar::rangeChanged, this, &FeedScreen::placeCollapseControl);
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll] {
        // New rows or a new size keep the feed on its newest end while it rests there.
        if (m_viewModel.feedPosition().atBottomEdge)
            scroll->setValue(scroll->maximum());
    });
    // Only the user's own scrolling moves the feed off its newest end.
    connect(scroll, &QScrollBar::actionTriggered, this, [this, scroll] {
        // actionTriggered is emitted before the bar takes its new value. The queued call reads the
        // value afterwards; read at once, it would still be the position the user is leaving.
        QMetaObject::invokeMethod(this, [this, scroll] {
            m_viewModel.setFeedPosition(FeedPosition { scroll->value() >= scroll->maximum(), std::nullopt });
        }, Qt::QueuedConnection);
    });
}

void FeedScreen::buildShortcuts()
{
    const auto add = [this](const QKeySequence &keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(keys, this);
        // The keys work only while the focus is on this screen or one of its children, so other
        // parts of the window can use them for themselves.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            // The search field keeps its own editing keys.
            if (!isSearchFocused())
                action();
        });
        m_shortcuts << shortcut;
    };
    add(QKeySequence::SelectAll, [this] { m_viewModel.selectAll(); });
    add(QKeySequence::Copy, [this] { copySelection(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
        if (const auto &shot = m_viewModel.selectedShot())
            m_rowActions.editShot(*shot);
    });
    add(QKeySequence::Find, [this] { m_search->setFocus(Qt::ShortcutFocusReason); });
}

void FeedScreen::connectViewModel()
{
    connect(&m_viewModel, &FeedViewModel::searchQueryChanged, this, [this] {
        // After typing, the field already holds the query. Setting it again would throw the cursor
        // to the end in the middle of an edit.
        if (m_search->text() != m_viewModel.searchQuery())
            m_search->setText(m_viewModel.searchQuery());
        closeQuickLookPopover();
        m_viewModel.setPreviewShot(std::nullopt);
    });
    // Shows the active filter in the box. A filter that has no entry of its own leaves the box as
    // it was.
    const auto syncSource = [this] {
        const auto &options = SourceFilterOption::all();
        for (size_t i = 0; i < options.size(); ++i) {
            if (options[i].origin == m_viewModel.activeFilter())
                m_source->setCurrentIndex(int(i));
        }
    };
    syncSource();
    connect(&m_viewModel, &FeedViewModel::activeFilterChanged, this, syncSource);
    connect(&m_viewModel, &FeedViewModel::feedPositionChanged, this, [this] {
        if (m_viewModel.feedPosition().atBottomEdge)
            m_view->scrollToBottom();
    });
    connect(&m_viewModel, &FeedViewModel::selectedShotChanged, this, &FeedScreen::scrollToSelection);
    // The rows have been replaced, so a feed that rested on its newest end is brought back there;
    // at any other position it is not scrolled here.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_viewModel.feedPosition().atBottomEdge)
            m_view->scrollToBottom();
    });
    connect(&m_viewModel, &FeedViewModel::pendingFilterResetPromptChanged, this,
        &FeedScreen::presentFilterResetPrompt);
    connect(m_model, &FeedListModel::expandedStackChanged, this, &FeedScreen::placeCollapseControl);
    connect(&m_viewModel, &FeedViewModel::previewShotChanged, this, [this] {
        // The previewed screenshot changed in place (an edit, new text): the preview shows it.
        const auto &shot = m_viewModel.previewShot();
        // Equal identifiers mean that the same screenshot was set again with new values. A switch
        // to another screenshot is left out, since openPreview presents that one itself; the
        // identifier is remembered only after this comparison.
        if (shot && m_lastPreviewID == shot->id() && m_neighbours.quickLook && m_neighbours.quickLook->isShown())
            m_neighbours.quickLook->refresh(*shot);
        m_lastPreviewID = shot ? std::optional<QUuid>(shot->id()) : std::nullopt;
    });
    // The control's place is computed from the row's rectangle, so it has to be worked out again
    // whenever rows are replaced or laid out differently, as it is on scrolling and on a change of
    // the scroll range.
    connect(m_model, &QAbstractItemModel::modelReset, this, &FeedScreen::placeCollapseControl);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &FeedScreen::placeCollapseControl);
}

// ---- a stack opened in place -------------------------------------------------------------------

struct FeedScreen::FrameHit {
    // Together these say what lies under a point of the opened stack. The default value, with no
    // member and the kind none, also stands for a point outside it and for no opened stack at all.
    ExpandedGroupFrame::HitKind kind = ExpandedGroupFrame::HitKind::none;
    std::optional<Screenshot> member;
    ExpandedGroupFrame frame;
};

const std::optional<QUuid> &FeedScreen::expandedClusterID() const
{
    return m_model->expandedStackID();
}

void FeedScreen::expandStack(const QUuid &stackID)
{
    m_model->setExpandedStackID(stackID);
    // If no stack in the feed carries the identifier, the model has no opened row and the list
    // stays where it is.
    if (const auto row = m_model->expandedRow())
        m_view->scrollTo(m_model->index(*row), QAbstractItemView::PositionAtTop);
}

void FeedScreen::collapseStack()
{
    // Read before closing, which clears it. Closing only changes heights, not the order of the
    // rows, so the number still names the same stack for the scroll afterwards.
    const std::optional<int> row = m_model->expandedRow();
    if (!row)
        return;
    // Closing hides the control through expandedStackChanged, and a hidden widget loses the focus.
    // It is therefore asked beforehand, and the list takes the focus over so that the keys keep
    // working.
    const bool controlHadFocus = m_collapseControl->hasFocus();
    m_model->setExpandedStackID(std::nullopt);
    m_view->scrollTo(m_model->index(*row));
    if (controlHadFocus)
        m_view->setFocus(Qt::OtherFocusReason);
}

FeedScreen::FrameHit FeedScreen::expandedHitAt(const QPoint &point) const
{
    const auto row = m_model->expandedRow();
    if (!row)
        return {};
    const QRect rect = m_view->visualRect(m_model->index(*row));
    if (!rect.contains(point))
        return {};
    const ExpandedGroupFrame frame = FeedCellDelegate::expandedFrame(*m_model->itemAt(*row), rect);
    // Tests the middle of the pixel instead of its corner: the point (10, 20) is looked up as
    // (10.5, 20.5) in the frame's fractional coordinates.
    ExpandedGroupFrame::Hit hit = frame.hitTest(QPointF(point) + QPointF(0.5, 0.5));
    return { hit.kind, std::move(hit.member), frame };
}

std::optional<QUuid> FeedScreen::rowIdentityAt(const QPoint &point) const
{
    const QModelIndex index = m_view->indexAt(point);
    if (!index.isValid())
        return std::nullopt;
    if (m_model->isExpanded(index.row())) {
        // Inside an opened stack each member is a row of its own.
        if (FrameHit hit = expandedHitAt(point); hit.member)
            return hit.member->id();
        // The space between the cards and the rest of the frame belong to no member, so they have
        // no identity, not even that of the stack.
        return std::nullopt;
    }
    // A closed stack answers with its own identifier, not with that of its cover.
    if (const GridDisplayItem *item = m_model->itemAt(index.row()))
        return item->id();
    return std::nullopt;
}

void FeedScreen::placeCollapseControl()
{
    const auto row = m_model->expandedRow();
    if (!row) {
        m_collapseControl->hide();
        return;
    }
    const QRect rect = m_view->visualRect(m_model->index(*row));
    const ExpandedGroupFrame frame = FeedCellDelegate::expandedFrame(*m_model->itemAt(*row), rect);
    // Placed before it is shown, so it does not appear at its former position first. It is hidden
    // while the opened row lies wholly outside the viewport.
    m_collapseControl->setGeometry(frame.control.toAlignedRect());
    m_collapseControl->setVisible(rect.isValid() && rect.intersects(m_view->viewport()->rect()));
}

void FeedScreen::moveWithinExpanded(int by)
{
    const auto row = m_model->expandedRow();
    if (!row)
        return;
    const QRect rect = m_view->visualRect(m_model->index(*row));
    const ExpandedGroupFrame frame = FeedCellDelegate::expandedFrame(*m_model->itemAt(*row), rect);
    const std::vector<Screenshot> members = frame.membersInOrder();
    if (members.empty())
        return;
    // Used when the selection is not among the members: a step up lands on the first member, a
    // step down on the last. Otherwise the step is clamped to the ends, so with four members a
    // step down from index 3 stays at 3.
    int at = by < 0 ? 0 : int(members.size()) - 1;
    if (const auto &shot = m_viewModel.selectedShot()) {
        const auto found = std::find_if(members.begin(), members.end(), [&](const Screenshot &m) { return m.id() == shot->id(); });
        if (found != members.end())
            at = std::clamp(int(found - members.begin()) + by, 0, int(members.size()) - 1);
    }
    m_viewModel.selectSingle(members[size_t(at)]);
    previewFollowsSelection();
}

// ---- the preview -------------------------------------------------------------------------------

QRect FeedScreen::anchorOf(const QUuid &screenshotID) const
{
    const auto row = m_model->rowOfScreenshot(screenshotID);
    // A screenshot without a row gives a null rectangle, which openPreview passes on as no anchor.
    if (!row)
        return {};
    QRect rect = m_view->visualRect(m_model->index(*row));
    // A member of an opened stack is anchored at its own card. In a closed stack it has no card of
    // its own, and the rectangle of the whole row serves.
    if (m_model->isExpanded(*row)) {
        const ExpandedGroupFrame frame = FeedCellDelegate::expandedFrame(*m_model->itemAt(*row), rect);
        for (const auto &column : frame.columns) {
            for (const ExpandedGroupFrame::Card &card : column) {
                if (card.screenshot.id() == screenshotID)
                    rect = card.rect.toAlignedRect();
            }
        }
    }
    return QRect(m_view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

void FeedScreen::openPreview(const Screenshot &shot, QRect anchor, bool forceOpen)
{
    FeedQuickLook *quickLook = m_neighbours.quickLook;
    if (!quickLook)
        return;
    // This toggle makes a second Space or double click close the preview. Callers that only want
    // to follow the selection have to rule out the shown screenshot first, as
    // previewFollowsSelection does; forceOpen skips the toggle.
    const auto &shown = m_viewModel.previewShot();
    if (!forceOpen && shown && shown->id() == shot.id() && quickLook->isShown()) {
        // Opening the shown screenshot again closes it.
        m_viewModel.setPreviewShot(std::nullopt);
        closeQuickLookPopover();
        m_view->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_viewModel.selectSingle(shot);
    m_viewModel.setPreviewShot(shot);
    trackSearchResultOpened(shot.id());
    // A fetch for the screenshot opened before is of no use any more.
    const int64_t generation = ++m_previewGeneration;
    // The actions may be called long after this method has returned. The guarded pointer turns
    // them into no-ops once the screen is gone.
    QPointer<FeedScreen> self(this);
    FeedQuickLookActions actions;
    actions.navigate = [self](int by) {
        if (self)
            self->moveSelection(by);
    };
    actions.edit = [self](const Screenshot &target) {
        if (self)
            self->editShot(target, true);
    };
    actions.share = [self](const Screenshot &target, QRect at) {
        if (self && self->m_rowActions.shareShot)
            self->m_rowActions.shareShot(target, at);
    };
    actions.trash = [self](const Screenshot &target) {
        if (self) [[maybe_unused]]
            auto trashing = self->trashWithUndoToast(target, QStringLiteral("mac_panel"));
    };
    // Asked before present is called, while it still tells an opening from a move: stepping
    // through ten screenshots with the preview open counts as one opening.
    if (!quickLook->isShown())
        TelemetryService::track(QStringLiteral("quicklook_opened"));
    quickLook->present(shot, anchor.isNull() ? std::nullopt : std::optional<QRect>(anchor), std::move(actions));
    // The list keeps the keyboard while the preview shows, so the arrows, Space and Escape go on
    // reaching handleKey.
    m_view->setFocus(Qt::OtherFocusReason);
    // Begun after present, so the preview need not wait for the original; it is handed over later
    // through showOriginal. The returned task is let go of, since a QCoro task starts at once and
    // runs on without its handle.
    if (m_neighbours.originals)
        fetchPreviewOriginal(shot, generation);
}

void FeedScreen::trackSearchResultOpened(const QUuid &id) const
{
    // A query of blanks counts as no search. The event carries only the bucket of the result's
    // zero-based position, neither the query nor the identifier.
    if (m_viewModel.searchQuery().trimmed().isEmpty())
        return;
    const auto &filtered = m_viewModel.filtered();
    const auto found = std::find_if(
        filtered.begin(), filtered.end(), [&id](const Screenshot &shot) { return shot.id() == id; });
    if (found == filtered.end())
        return;
    TelemetryService::track(QStringLiteral("search_result_opened"),
        { { QStringLiteral("mode"), QStringLiteral("text") },
            { QStringLiteral("position_bucket"),
                AnalyticsBucket::smallCount(int64_t(std::distance(filtered.begin(), found))) } });
}

QCoro::Task<> FeedScreen::fetchPreviewOriginal(Screenshot shot, int64_t generation)
{
    // Each co_await gives control back to the event loop, and by the time the coroutine resumes
    // the screen may be gone or another screenshot opened. The pointer is therefore checked before
    // members are used, and the generation before a result is applied. The arguments are taken by
    // value because the caller's objects may not live that long.
    QPointer<FeedScreen> self(this);
    const bool recorded = shot.originalPath && !shot.originalPath->isEmpty();
    if (recorded) {
        // The file may have gone (a cleared cache of originals); looking is disk work.
        auto looking = runDetached(TaskPriority::utility,
            [path = *shot.originalPath] { return QFileInfo::exists(AppFileLocations::displayImagePath(path)); });
        const bool onDisk = co_await looking;
        // A file that is on disk needs no fetch, since present shows it by itself. A recorded path
        // whose file is gone goes on to the fetch, though without marking the card.
        if (!self || onDisk || generation != self->m_previewGeneration || !self->m_neighbours.originals)
            co_return;
    } else {
        // Only an original never downloaded shows its download on the card.
        setDownloadingOriginal(shot.id(), true);
    }
    auto fetching = m_neighbours.originals->fetchOriginalIfNeeded(shot);
    const std::optional<QString> original = co_await fetching;
    if (!self)
        co_return;
    // The original is shown only for the opening that asked for it. If the user has moved on or
    // closed the preview meanwhile, the result is not shown.
    if (generation == m_previewGeneration && original && m_neighbours.quickLook && m_neighbours.quickLook->isShown()) {
        const auto &shown = m_viewModel.previewShot();
        if (shown && shown->id() == shot.id())
            m_neighbours.quickLook->showOriginal(shot, *original);
    }
    // Takes back the mark set above. This also runs when the fetch failed or its result came too
    // late for the preview, so the card does not keep its badge.
    if (!recorded)
        setDownloadingOriginal(shot.id(), false);
}

void FeedScreen::setDownloadingOriginal(const QUuid &id, bool downloading)
{
    // The model is not told here: the connection made in the constructor passes the activity
    // centre's set on to it.
    if (downloading)
        activity().beginOriginalDownload(id);
    else
        activity().endOriginalDownload(id);
}

void FeedScreen::closeQuickLookPopover()
{
    // Closes the window only. The view model's preview shot is untouched, so callers that mean to
    // end the preview clear it themselves, as Escape and a new query do.
    if (m_neighbours.quickLook && m_neighbours.quickLook->isShown())
        m_neighbours.quickLook->closeByProgram();
}

void FeedScreen::previewFollowsSelection()
{
    const auto &selected = m_viewModel.selectedShot();
    if (!selected || !m_neighbours.quickLook || !m_neighbours.quickLook->isShown())
        return;
    // Without this comparison, pressing Down on the last row would close the preview: the
    // selection stays the same there, and openPreview treats a second opening of the shown
    // screenshot as a wish to close it.
    const auto &shown = m_viewModel.previewShot();
    if (!shown || shown->id() != selected->id())
        openPreview(Screenshot(*selected), anchorOf(selected->id()), false);
}

void FeedScreen::scrollToSelection()
{
    const auto &shot = m_viewModel.selectedShot();
    if (!shot)
        return;
    const auto row = m_model->rowOfScreenshot(shot->id());
    if (!row)
        return;
    if (!m_model->isExpanded(*row)) {
        m_view->scrollTo(m_model->index(*row));
        return;
    }
    // Inside an opened stack, bring the member's own card into view.
    const QRect rect = m_view->visualRect(m_model->index(*row));
    const ExpandedGroupFrame frame = FeedCellDelegate::expandedFrame(*m_model->itemAt(*row), rect);
    for (const auto &column : frame.columns) {
        for (const ExpandedGroupFrame::Card &card : column) {
            if (card.screenshot.id() != shot->id())
                continue;
            const QRect shown = card.rect.toAlignedRect();
            QScrollBar *scroll = m_view->verticalScrollBar();
            const int height = m_view->viewport()->height();
            // The card's rectangle is in viewport coordinates, so a negative top is just the
            // distance to scroll back. In a viewport 600 high, a card from 500 to 700 scrolls by
            // min(500, 100) = 100. One from 300 to 1000 is too tall to fit and scrolls by min(300,
            // 400) = 300, which puts its top at the edge.
            if (shown.top() < 0)
                scroll->setValue(scroll->value() + shown.top());
            else if (shown.bottom() > height)
                scroll->setValue(scroll->value() + std::min(shown.top(), shown.bottom() - height));
            return;
        }
    }
}

// ---- keys and clicks ---------------------------------------------------------------------------

bool FeedScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the event from the watched widget; whatever falls through is handled by
    // that widget in its usual way.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_search) {
            if (key->key() == Qt::Key_Escape) {
                m_search->clear();
                // clear() does not emit textEdited, so the view model has to be told of the empty
                // query here.
                m_viewModel.setSearchQuery(QString());
                m_view->setFocus(Qt::OtherFocusReason);
                return true;
            }
            return false;
        }
        if (watched == m_view && handleKey(key))
            return true;
    }
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::Resize) {
            // The filter sees the resize before the list has handled it, so the rows still have
            // their old rectangles. The queued call runs once they have been laid out for the new
            // width.
            QMetaObject::invokeMethod(this, &FeedScreen::placeCollapseControl, Qt::QueuedConnection);
            if (m_hint && m_hint->isVisible())
                QMetaObject::invokeMethod(this, &FeedScreen::placeMultiSelectionHint, Qt::QueuedConnection);
        }
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
            // Stays empty for Leave, which ends the hover. The comparison below limits repainting
            // and drag preparation to the moments when the pointer crosses into another row or
            // member, not each move within one.
            std::optional<QUuid> hovered;
            if (event->type() == QEvent::MouseMove)
                hovered = rowIdentityAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (hovered != FeedRows::hoveredFeedRowID) {
                FeedRows::hoveredFeedRowID = hovered;
                m_view->viewport()->update();
                if (hovered)
                    warmDrag(*hovered);
            }
        }
        if (event->type() == QEvent::ContextMenu) {
            auto *request = static_cast<QContextMenuEvent *>(event);
            const QModelIndex index = m_view->indexAt(request->pos());
            if (QMenu *menu = index.isValid() ? makeContextMenu(index) : makeBackgroundMenu())
                menu->popup(request->globalPos());
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = m_view->indexAt(mouse->position().toPoint());
            m_view->setFocus(Qt::MouseFocusReason);
            if (index.isValid() && m_model->isExpanded(index.row())) {
                // Presses with any button end here while the stack is open. Only the left one
                // acts, and a press on the frame outside the cards and the collapse spot changes
                // nothing.
                if (mouse->button() == Qt::LeftButton) {
                    FrameHit hit = expandedHitAt(mouse->position().toPoint());
                    if (hit.member)
                        handleMemberClick(*hit.member, mouse->modifiers());
                    else if (hit.kind == ExpandedGroupFrame::HitKind::collapse)
                        collapseStack();
                }
                return true;
            }
            // A plain press on a screenshot within a multiple selection is put off until the
            // button is released. Handled at once, it would reduce the selection to that one row
            // while the button is still down, and a drag could no longer take the others along.
            m_deferredClick = QPersistentModelIndex();
            if (index.isValid() && mouse->button() == Qt::LeftButton) {
                const GridDisplayItem *item = m_model->itemAt(index.row());
                if (mouse->modifiers() == Qt::NoModifier && item && item->isSingle() && m_viewModel.isMultiSelecting()
                    && m_viewModel.multiSelectedIDs().contains(item->id()))
                    m_deferredClick = index;
                else
                    handleClick(index, mouse->modifiers());
            }
            return index.isValid();
        }
        // The row is kept as a persistent index because the feed may change while the button is
        // down. A model reset makes it invalid, and the release then selects nothing instead of
        // whatever has moved into that row.
        if (event->type() == QEvent::MouseButtonRelease && m_deferredClick.isValid()) {
            const QModelIndex index = m_deferredClick;
            m_deferredClick = QPersistentModelIndex();
            handleClick(index, Qt::NoModifier);
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = m_view->indexAt(mouse->position().toPoint());
            // A double click on empty space has an invalid index with row -1, for which itemAt
            // returns null; no target is found then.
            const GridDisplayItem *item = m_model->itemAt(index.row());
            std::optional<Screenshot> target;
            if (item && m_model->isExpanded(index.row())) {
                target = expandedHitAt(mouse->position().toPoint()).member;
            } else if (item && item->isCluster()) {
                // A stack opens in place; its members open in Quick Look from there.
                expandStack(item->id());
                return true;
            } else if (item) {
                target = item->coverScreenshot();
            }
            // No target is left for a double click on the opened stack's frame beside its cards.
            // The event is consumed all the same, as it lies on a row.
            if (target)
                openPreview(*target, anchorOf(target->id()), false);
            return index.isValid();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FeedScreen::handleMemberClick(const Screenshot &member, Qt::KeyboardModifiers modifiers)
{
    // A member of an opened stack selects like a single row.
    if (modifiers & Qt::ControlModifier)
        m_viewModel.toggleSelection(QSet<QUuid> { member.id() }, member, std::nullopt);
    else if (modifiers & Qt::ShiftModifier)
        m_viewModel.extendSelection(member.id(), std::nullopt, member);
    else
        m_viewModel.selectSingle(member);
}

void FeedScreen::handleClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    const GridDisplayItem *item = m_model->itemAt(index.row());
    if (!item)
        return;
    const Screenshot &cover = item->coverScreenshot();
    // Set for stacks only. With Ctrl or Shift a closed stack is handed on with all its members,
    // whereas a plain click selects just its cover. When both keys are held, Ctrl wins.
    std::optional<QSet<QUuid>> members;
    if (item->isCluster()) {
        QSet<QUuid> ids;
        for (const Screenshot &member : item->clusterValue().memberScreenshots)
            ids.insert(member.id());
        members = ids;
    }
    if (modifiers & Qt::ControlModifier)
        m_viewModel.toggleSelection(members ? *members : QSet<QUuid> { cover.id() }, cover, members);
    else if (modifiers & Qt::ShiftModifier)
        m_viewModel.extendSelection(cover.id(), members, cover);
    else
        m_viewModel.selectSingle(cover);
}

bool FeedScreen::handleKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const auto &shot = m_viewModel.selectedShot(); shot && m_neighbours.quickLook) {
            // Passes a copy, because openPreview changes the selection and could overwrite the
            // very object this reference names while still reading it.
            openPreview(Screenshot(*shot), anchorOf(shot->id()), false);
            return true;
        }
        return false;
    case Qt::Key_Escape:
        // Each press of Escape undoes one layer, in this order: the multiple selection, the
        // preview, the opened stack. With none of them left the key is reported as unhandled, so
        // that it can act on what surrounds the feed.
        if (m_viewModel.isMultiSelecting()) {
            m_viewModel.clearMultiSelection();
            return true;
        }
        // The feed keeps the keyboard while its preview shows: Escape closes the preview, and
        // the panel under it stays.
        if (m_neighbours.quickLook && m_neighbours.quickLook->isShown()) {
            m_viewModel.setPreviewShot(std::nullopt);
            closeQuickLookPopover();
            return true;
        }
        if (!expandedClusterID())
            return false;
        collapseStack();
        return true;
    case Qt::Key_Right:
        // Opens the stack holding the selection.
        if (const auto &shot = m_viewModel.selectedShot(); shot && !expandedClusterID()) {
            if (const auto row = m_model->rowOfScreenshot(shot->id()); row && m_model->itemAt(*row)->isCluster())
                expandStack(m_model->itemAt(*row)->id());
        }
        // Handled even when nothing opens, as are Left without an opened stack and Home or End
        // with one. Otherwise the list would apply its own cursor movement.
        return true;
    case Qt::Key_Left:
        collapseStack();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int by = event->key() == Qt::Key_Up ? -1 : 1;
        // While a stack is open the arrows step through its members, the rest stays put.
        if (expandedClusterID())
            moveWithinExpanded(by);
        else
            moveSelection(by);
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!expandedClusterID())
            jumpSelection(event->key() == Qt::Key_Home);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        requestTrashOfSelection();
        return true;
    default:
        return false;
    }
}

void FeedScreen::moveSelection(int by)
{
    const int count = m_model->rowCount();
    // handleKey already separates the case of an opened stack, but the preview's navigate action
    // calls this method directly, so the check is needed here as well.
    if (count == 0 || expandedClusterID())
        return;
    // Without a selection that has a row, a step in either direction lands on the last row, the
    // newest. Otherwise it moves by rows and stops at the ends: with ten rows, a step down from
    // row 9 stays at 9. A closed stack is one step and selects its cover.
    int row = count - 1;
    if (const auto &shot = m_viewModel.selectedShot()) {
        if (const auto current = m_model->rowOfScreenshot(shot->id()))
            row = std::clamp(*current + by, 0, count - 1);
    }
    m_viewModel.selectSingle(m_model->itemAt(row)->coverScreenshot());
    previewFollowsSelection();
}

void FeedScreen::jumpSelection(bool toFirst)
{
    const int count = m_model->rowCount();
    if (count == 0 || expandedClusterID())
        return;
    m_viewModel.selectSingle(m_model->itemAt(toFirst ? 0 : count - 1)->coverScreenshot());
    previewFollowsSelection();
}

// ---- alerts and prompts ------------------------------------------------------------------------

void FeedScreen::showAlert(const QString &title, const QString &message)
{
    presentAlert(FeedAlert { QUuid::createUuid(), title, message, std::nullopt, {} });
}

void FeedScreen::presentAlert(FeedAlert alert)
{
    m_gridAlert = std::move(alert);
    Q_EMIT gridAlertChanged();
    if (m_alertBox) {
        // The old box's finished handler clears m_gridAlert, which already holds the new alert by
        // now, so it is cut off before the box goes.
        m_alertBox->disconnect(this);
        m_alertBox->deleteLater();
    }
    const FeedAlert &shown = *m_gridAlert;
    m_alertBox = new QMessageBox(QMessageBox::Warning, shown.title, shown.message, QMessageBox::NoButton, this);
    m_alertBox->setTextFormat(Qt::PlainText);
    QAbstractButton *actionButton = nullptr;
    // A title without an action, or an action without a title, counts as neither, and the alert
    // then offers only OK.
    if (shown.actionTitle && shown.action) {
        actionButton = m_alertBox->addButton(*shown.actionTitle, QMessageBox::AcceptRole);
        m_alertBox->addButton(tr("Cancel"), QMessageBox::RejectRole);
    } else {
        m_alertBox->addButton(tr("OK"), QMessageBox::RejectRole);
    }
    QMessageBox *box = m_alertBox;
    // Copied, since the handler clears m_gridAlert, and with it the alert that shown refers to,
    // before it runs the action.
    const std::function<void()> action = shown.action;
    connect(box, &QDialog::finished, this, [this, box, actionButton, action] {
        const bool chosen = actionButton && box->clickedButton() == actionButton;
        if (m_alertBox == box)
            m_alertBox = nullptr;
        box->deleteLater();
        m_gridAlert.reset();
        m_copyNotice.reset();
        Q_EMIT gridAlertChanged();
        // The action comes last, when the alert's state has been cleared and announced. An action
        // that raises another alert would otherwise have it wiped out right away.
        if (chosen && action)
            action();
    });
    holdPanelWhileOpen(box);
    // open() returns at once, unlike exec(); the answer arrives through finished.
    box->open();
}

void FeedScreen::holdPanelWhileOpen(QObject *dialog)
{
    if (!m_neighbours.holdPanel)
        return;
    // The hold is released when the dialog is destroyed, not when it closes, so a dialog that is
    // replaced or deleted without an answer also gives it back once. The connection below does not
    // name this screen as receiver, so the disconnect in presentAlert leaves it in place.
    m_neighbours.holdPanel(true);
    // By value: the dialog may outlive this screen's members as the screen is destroyed.
    connect(dialog, &QObject::destroyed, [hold = m_neighbours.holdPanel] { hold(false); });
}

void FeedScreen::setCopyNotice(std::optional<BatchCopyNotice> notice)
{
    m_copyNotice = std::move(notice);
    Q_EMIT copyNoticeChanged();
    if (m_copyNotice) {
        // A local copy, so that the texts do not depend on m_copyNotice while the alert is being
        // set up. The notice is written back afterwards and cleared together with the alert when
        // its box finishes.
        const BatchCopyNotice shown = *m_copyNotice;
        showAlert(shown.title, shown.message);
        m_copyNotice = shown;
    }
}

void FeedScreen::presentFilterResetPrompt()
{
    const auto &prompt = m_viewModel.pendingFilterResetPrompt();
    // The view model has withdrawn the prompt, so a box still on screen is closed. Its finished
    // handler finds nothing pending and gives no answer.
    if (!prompt) {
        if (m_promptBox)
            m_promptBox->close();
        return;
    }
    // Deleting the former box emits no finished signal. Closing it would, and the handler would
    // then answer the new prompt with a click that never came.
    delete m_promptBox;
    m_promptBox = new QMessageBox(QMessageBox::Information, tr("Show the new screenshot?"),
        tr("Reset the filter and search to jump to it."), QMessageBox::NoButton, this);
    m_promptBox->setTextFormat(Qt::PlainText);
    // It comes unasked, often while the user types a search: it takes neither the keyboard nor
    // the panel's input, and answers come by a click.
    m_promptBox->setWindowModality(Qt::NonModal);
    m_promptBox->setAttribute(Qt::WA_ShowWithoutActivating);
    QPushButton *show = m_promptBox->addButton(tr("Show"), QMessageBox::AcceptRole);
    m_promptBox->addButton(tr("Keep Filter"), QMessageBox::RejectRole);
    connect(m_promptBox, &QDialog::finished, this, [this, show] {
        QMessageBox *box = m_promptBox;
        // Cleared before the prompt is resolved, since resolving may signal a change and bring
        // presentFilterResetPrompt back in while this box is finishing.
        m_promptBox = nullptr;
        // Only a click on Show resets the filter; Keep Filter and closing the box in another way
        // both keep it.
        const bool reset = box && box->clickedButton() == static_cast<QAbstractButton *>(show);
        if (box)
            box->deleteLater();
        if (m_viewModel.pendingFilterResetPrompt())
            m_viewModel.resolveFilterResetPrompt(reset);
    });
    holdPanelWhileOpen(m_promptBox);
    m_promptBox->show();
}

void FeedScreen::requestTrashOfSelection(QString sourceLabel)
{
    QSet<QUuid> ids = m_viewModel.allSelectedIDs();
    // With an empty selection set the single selected shot stands in, so Delete works on it too.
    // The set is then matched against the filtered list, and if nothing remains no question is
    // asked.
    if (ids.isEmpty() && m_viewModel.selectedShot())
        ids.insert(m_viewModel.selectedShot()->id());
    const std::vector<Screenshot> shots = ScreenshotStore::actionableSelectionForTrash(ids, m_viewModel.filtered());
    if (shots.empty())
        return;
    const QString title = shots.size() == 1 ? tr("Move to Trash?") : tr("Move %1 screenshots to Trash?").arg(shots.size());
    // A confirmation still open for an earlier request is dropped, so that there is one question
    // at a time and it names the current number of screenshots.
    delete m_trashConfirmation;
    auto *dialog = new ConfirmationDialog({ title, QString(), tr("Move to Trash") }, this);
    m_trashConfirmation = dialog;
    // One screenshot goes the same way as several: the banner in the panel offers it back, where
    // the user is looking (a toast would stand apart from the panel).
    connect(dialog, &ConfirmationDialog::destructiveChosen, this, [this, shots, sourceLabel] {
        // Built from the screenshots captured when the question was asked, not from the selection
        // at the time of the answer. New arrivals or a changed selection in between do not alter
        // what is moved.
        QSet<QUuid> chosen;
        for (const Screenshot &shot : shots)
            chosen.insert(shot.id());
        batchTrash(chosen, sourceLabel);
    });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_trashConfirmation == dialog)
            m_trashConfirmation = nullptr;
        dialog->deleteLater();
    });
    holdPanelWhileOpen(dialog);
    dialog->open();
}

} // namespace tessaly
