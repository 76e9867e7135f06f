// The feed screen's surroundings: the feed area's states, the progress strip, the one-time
// multi-selection hint, hand-off requests, the row actions, the context menu and image sharing.

#include "tessaly/Feed/FeedScreen.h"

#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/FirstValueMilestones.h"
#include "Telemetry/LaunchTimingTracker.h"
#include "Telemetry/TelemetryService.h"
#include "Platform/Cloud/CloudService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Feed/FeedFileExport.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedQuickLook.h"
#include "tessaly/Feed/FeedSharePicker.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Feed/PanelHold.h"
#include "tessaly/Feed/UploadProgressStrip.h"
#include "tessaly/Stacks/SharePreparingOverlay.h"
#include "tessaly/Store/StoreServices.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"
#include "tessaly/UIKit/RestoreOriginalConfirmation.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(handoffLog, "halvrn7.tessaly.feed")

int64_t totalOf(const ScreenshotStore &store)
{
    return store.totalSourceCount();
}

// The feed's state card: what it holds (the spinner, or a title over a message) sits on the
// opaque card surface, rounded, 12 pixels around its content, centred in the feed area.
class FeedStateCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QRect content;
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                content |= child->geometry();
        if (content.isEmpty())
            return;
        QPainter painter(this);
        GlassSurface::paint(painter, QRectF(content.adjusted(-12, -12, 12, 12)), 16, AppColor::card());
    }
};

} // namespace

FeedArea FeedScreen::feedAreaFor(bool hasLoadedInitial, bool filteredEmpty, bool libraryEmpty,
    std::optional<bool> cloudAvailable, bool narrowed)
{
    if (!hasLoadedInitial && filteredEmpty)
        return FeedArea::loading;
    if (libraryEmpty && cloudAvailable == false)
        return FeedArea::noCloud;
    if (libraryEmpty)
        return FeedArea::noScreenshots;
    if (filteredEmpty && narrowed)
        return FeedArea::noResults;
    return FeedArea::feed;
}

void FeedScreen::buildPanelParts()
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());

    // The state card the feed area shows instead of the rows.
    m_stateCard = new FeedStateCard(this);
    m_stateCard->setObjectName(QStringLiteral("feedStateCard"));
    auto *cardLayout = new QVBoxLayout(m_stateCard);
    // 12 of card around the content and 8 of feed beside the card.
    cardLayout->setContentsMargins(20, 24, 20, 24);
    cardLayout->addStretch(1);
    m_stateSpinner = new QProgressBar(m_stateCard);
    static_cast<QProgressBar *>(m_stateSpinner)->setRange(0, 0);
    static_cast<QProgressBar *>(m_stateSpinner)->setTextVisible(false);
    m_stateSpinner->setAccessibleName(tr("Loading"));
    m_stateTitle = new QLabel(m_stateCard);
    m_stateTitle->setTextFormat(Qt::PlainText);
    m_stateTitle->setAlignment(Qt::AlignCenter);
    QFont bold = m_stateTitle->font();
    bold.setBold(true);
    m_stateTitle->setFont(bold);
    m_stateMessage = new QLabel(m_stateCard);
    m_stateMessage->setTextFormat(Qt::PlainText);
    m_stateMessage->setAlignment(Qt::AlignCenter);
    m_stateMessage->setWordWrap(true);
    cardLayout->addWidget(m_stateSpinner);
    cardLayout->addWidget(m_stateTitle);
    cardLayout->addWidget(m_stateMessage);
    cardLayout->addStretch(1);
    // Laid over the list rather than in its place: the list, empty whenever the card shows, stays
    // on screen, so the keyboard the feed takes (Escape out of the search, a reveal) reaches it
    // at once, before the next list lands.
    m_area->setStackingMode(QStackedLayout::StackAll);
    m_area->addWidget(m_stateCard);

    if (m_neighbours.progress) {
        m_strip = new UploadProgressStrip(*m_neighbours.progress,
            { m_neighbours.overallProgress, &m_viewModel.clock(), m_neighbours.motion }, this);
        layout->insertWidget(1, m_strip);
    }

    // Laid over the bottom of the feed; clicks go through it to the rows beneath.
    m_hint = new QLabel(
        tr("Ctrl-click to select multiple screenshots, then drag and drop them anywhere."), this);
    m_hint->setObjectName(QStringLiteral("multiSelectionHint"));
    m_hint->setAccessibleName(tr("Multi-selection hint"));
    auto *hintText = static_cast<QLabel *>(m_hint);
    hintText->setTextFormat(Qt::PlainText);
    hintText->setWordWrap(true);
    hintText->setAlignment(Qt::AlignCenter);
    hintText->setContentsMargins(12, 8, 12, 8);
    hintText->setAutoFillBackground(true);
    hintText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->hide();

    m_shareOverlay = new SharePreparingOverlay(this);
    m_shareOverlay->hide();

    ScreenshotStore &store = m_viewModel.store();
    for (auto signal : { &ScreenshotStore::hasLoadedInitialChanged, &ScreenshotStore::allLoadedChanged,
             &ScreenshotStore::sourceCountsChanged, &ScreenshotStore::iCloudAvailableChanged })
        connect(&store, signal, this, &FeedScreen::updateFeedArea);
    // The cards' upload badges follow the cloud account as well as their rows.
    connect(
        &store, &ScreenshotStore::iCloudAvailableChanged, m_view->viewport(), qOverload<>(&QWidget::update));
    connect(&m_viewModel, &FeedViewModel::filteredChanged, this, &FeedScreen::updateFeedArea);
    connect(&store, &ScreenshotStore::sourceCountsChanged, this, [this] {
        if (isVisible() && (!m_neighbours.isPanelVisible || m_neighbours.isPanelVisible()))
            offerMultiSelectionHint(totalOf(m_viewModel.store()));
    });
    connect(&m_viewModel, &FeedViewModel::feedApplied, this, &FeedScreen::resolveHandoff);
    // Each change of the cloud account: is there one to sync with now?
    if (m_neighbours.cloud)
        connect(m_neighbours.cloud, &CloudService::accountChanged, this,
            [this] { [[maybe_unused]] auto asking = refreshCloudAvailability(); });
    if (InProcessNotificationCenter *notifications = m_neighbours.notifications) {
        FeedRows::observeHandoffRequests(
            *notifications, this, [this](FeedHandoffRequest request) { handOff(request); });
        connect(notifications, &InProcessNotificationCenter::posted, this, [this](const QString &name) {
            if (name != QLatin1String("tessaly.panelDidReveal"))
                return;
            if (totalOf(m_viewModel.store()) > 1)
                offerMultiSelectionHint(totalOf(m_viewModel.store()));
            m_view->setFocus(Qt::OtherFocusReason);
        });
    }

    QPointer<FeedScreen> self(this);
    m_rowActions.openPreview = [this](const Screenshot &shot, QRect anchor, bool forceOpen) {
        openPreview(shot, anchor, forceOpen);
    };
    m_rowActions.editShot = [this](const Screenshot &shot) { editShot(shot, false); };
    m_rowActions.restoreOriginal = [this](const Screenshot &shot) { restoreOriginal(shot); };
    m_rowActions.shareShot = [this](const Screenshot &shot, QRect anchor) { shareShot(shot, anchor); };
    m_rowActions.shareImage = [this](const Screenshot &shot, QRect) { shareImage(shot); };
    m_rowActions.closeQuickLookForClick = [this] {
        closeQuickLookPopover();
        m_view->setFocus(Qt::OtherFocusReason);
    };
    m_rowActions.requestTrashConfirm
        = [this](const QString &, std::function<void()>) { requestTrashOfSelection(); };
    m_rowActions.batchCopyImages = [this](const QSet<QUuid> &ids) { batchCopyImages(ids); };
    m_rowActions.batchShareImages = [this](const QSet<QUuid> &ids, QRect) { batchShareImages(ids); };
    m_rowActions.batchTrash
        = [this](const QSet<QUuid> &ids, const QString &source) { batchTrash(ids, source); };
    m_rowActions.markPrivate = [this](const QUuid &id, bool isPrivate) { markPrivate(id, isPrivate); };

    updateFeedArea();
}

void FeedScreen::updateFeedArea()
{
    const ScreenshotStore &store = m_viewModel.store();
    // A filter or a search that finds nothing is an empty result, not an empty library.
    const QString query = m_viewModel.searchQuery().trimmed();
    const bool narrowed = m_viewModel.activeFilter() || !query.isEmpty();
    const bool libraryEmpty = store.allLoaded().empty() && totalOf(store) == 0 && !narrowed;
    // Without a cloud configured the library is on this computer only: an empty one has no
    // screenshots yet, not a sync that failed to sign in.
    const std::optional<bool> cloudAvailable
        = store.isCloudConfigured() ? store.iCloudAvailable() : std::optional<bool>();
    const FeedArea area = feedAreaFor(store.hasLoadedInitial(), m_viewModel.filtered().empty(), libraryEmpty,
        cloudAvailable, narrowed);
    switch (area) {
    case FeedArea::loading:
        m_stateTitle->clear();
        m_stateMessage->clear();
        break;
    case FeedArea::noCloud:
        m_stateTitle->setText(tr("Sync Is Not Available"));
        m_stateMessage->setText(tr("Sign in to your cloud account to keep screenshots on all your devices. "
                                   "Screenshots you take here still appear."));
        break;
    case FeedArea::noScreenshots:
        m_stateTitle->setText(tr("No Screenshots Yet"));
        m_stateMessage->setText(tr("Take a screenshot and it appears here."));
        break;
    case FeedArea::noResults:
        // A date word ("yesterday", "last week") that finds nothing reads the same as any word.
        m_stateTitle->setText(tr("No Results"));
        m_stateMessage->setText(query.isEmpty()
                ? tr("No screenshots come from this source. Choose All to see every screenshot.")
                : tr("No screenshots match \u201c%1\u201d. Try another word or clear the search.").arg(query));
        break;
    case FeedArea::feed:
        break;
    }
    m_stateSpinner->setVisible(area == FeedArea::loading);
    m_stateCard->setAccessibleName(area == FeedArea::loading ? tr("Loading") : m_stateTitle->text());
    m_stateCard->setVisible(area != FeedArea::feed);
    m_area->setCurrentWidget(area == FeedArea::feed ? static_cast<QWidget *>(m_view) : m_stateCard);
    if (area != m_feedArea) {
        m_feedArea = area;
        if (area == FeedArea::noResults)
            qCInfo(handoffLog) << "feed: no screenshot matches the search or the filter";
        Q_EMIT feedAreaChanged();
    }
    // The list is computed off the GUI thread and lands here a while after the library changed:
    // the log says when the feed shows another number of screenshots, not at every pass.
    const qsizetype shown = area == FeedArea::feed ? qsizetype(m_viewModel.filtered().size()) : 0;
    if (shown != m_shownCount) {
        m_shownCount = shown;
        qCInfo(handoffLog) << "feed: showing" << shown << "screenshots";
    }
}

QCoro::Task<> FeedScreen::refreshCloudAvailability()
{
    // The store asks with its 5-second time-out and tells its observers only of a change.
    QCoro::Task<> asking = m_viewModel.store().refreshICloudAvailability();
    co_await std::move(asking);
}

void FeedScreen::offerMultiSelectionHint(int64_t total)
{
    AppSettings &settings = m_viewModel.settings();
    if (total <= 1 || settings.desktopMultiSelectionHintShown())
        return;
    settings.setDesktopMultiSelectionHintShown(true);
    placeMultiSelectionHint();
    m_hint->show();
    m_hint->raise();
    // It goes by itself after four seconds.
    m_viewModel.clock().scheduleAfter(multiSelectionHintDuration, m_hint, [hint = m_hint] { hint->hide(); });
}

void FeedScreen::placeMultiSelectionHint()
{
    // Bottom centre of the feed, at most 220 pixels wide, 12 pixels above its bottom edge.
    const QRect feed(m_view->mapTo(this, QPoint(0, 0)), m_view->size());
    const int width = std::min(220, feed.width());
    const int height = m_hint->heightForWidth(width);
    m_hint->setGeometry(feed.center().x() - width / 2, feed.bottom() - 12 - height, width, height);
}

void FeedScreen::chooseScope(std::optional<ScreenshotOrigin> origin)
{
    m_viewModel.setActiveFilter(origin);
    if (!origin)
        return;
    // The report keeps its device values: captures, here or on another computer, are computer
    // screenshots. Files read in may come from any device, which no device value names.
    const QString device
        = *origin == ScreenshotOrigin::imported ? QStringLiteral("imported") : QStringLiteral("mac");
    TelemetryService::track(
        QStringLiteral("search_filter_applied"), { { QStringLiteral("device_filter"), device } });
}

void FeedScreen::handOff(FeedHandoffRequest request)
{
    m_pendingHandoff = request;
    resolveHandoff();
}

void FeedScreen::resolveHandoff()
{
    if (!m_pendingHandoff)
        return;
    const FeedHandoffRequest request = *m_pendingHandoff;
    const auto &feed = m_viewModel.filtered();
    const auto found = std::find_if(feed.begin(), feed.end(),
        [&request](const Screenshot &shot) { return shot.id() == request.screenshotID; });
    if (found == feed.end())
        return; // kept until the screenshot reaches the feed
    m_pendingHandoff.reset();
    const Screenshot shot = *found;
    m_viewModel.selectSingle(shot);
    qCInfo(handoffLog).noquote() << "handoff: selected"
                                 << shot.id().toString(QUuid::WithoutBraces).left(8).toUpper();
    if (const auto row = m_model->rowOfScreenshot(shot.id()))
        m_view->scrollTo(m_model->index(*row), QAbstractItemView::PositionAtCenter);
    if (request.openPreview)
        openPreview(shot, anchorOf(shot.id()), true);
}

void FeedScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The feed's first appearance ends the cold launch (the tracker reports it once).
    LaunchTimingTracker::record(LaunchTimingPhase::coldToFirstFrame, m_viewModel.clock().now());
    // A preview the user closes is no longer the feed's preview.
    if (m_neighbours.quickLook) {
        QPointer<FeedScreen> self(this);
        m_neighbours.quickLook->setCloseHook([self] {
            if (self)
                self->m_viewModel.setPreviewShot(std::nullopt);
        });
    }
    refreshCloudAvailability();
    if (!m_neighbours.isPanelVisible || m_neighbours.isPanelVisible())
        offerMultiSelectionHint(totalOf(m_viewModel.store()));
}

void FeedScreen::hideEvent(QHideEvent *event)
{
    FeedRows::hoveredFeedRowID.reset();
    FeedRows::feedIsScrolling = false;
    // The feed's preview opens beside the panel and goes with it (Escape, the tray icon, the hot
    // key, the hide button): left on screen it would stand beside nothing. A window manager's own
    // hide (another desktop) leaves it to the manager.
    if (!event->spontaneous() && m_viewModel.previewShot() && m_neighbours.quickLook
        && m_neighbours.quickLook->isShown()) {
        closeQuickLookPopover();
        m_viewModel.setPreviewShot(std::nullopt);
    }
    if (m_neighbours.quickLook)
        m_neighbours.quickLook->setCloseHook({});
    QWidget::hideEvent(event);
}

// ---- row actions -------------------------------------------------------------------------------

QRect FeedScreen::panelRectOf(const QModelIndex &index) const
{
    const QRect rect = m_view->visualRect(index);
    return QRect(m_view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

QMenu *FeedScreen::makeContextMenu(const QModelIndex &index)
{
    const GridDisplayItem *item = m_model->itemAt(index.row());
    if (!item)
        return nullptr;
    const Screenshot shot = item->coverScreenshot();
    const QRect anchor = panelRectOf(index);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QSet<QUuid> selection = m_viewModel.allSelectedIDs();
    const bool batch = selection.size() >= 2 && selection.contains(shot.id());
    if (batch) {
        menu->addAction(tr("Copy %1 Images").arg(selection.size()), this,
            [this, selection] { m_rowActions.batchCopyImages(selection); });
        menu->addAction(tr("Share %1 Images…").arg(selection.size()), this,
            [this, selection, anchor] { m_rowActions.batchShareImages(selection, anchor); });
        menu->addSeparator();
        menu->addAction(
            tr("Move %1 to Trash").arg(selection.size()), this,
            [this] { requestTrashOfSelection(QStringLiteral("context_menu")); });
        return menu;
    }
    if (m_neighbours.quickLook)
        menu->addAction(
            tr("Quick Look"), this, [this, shot, anchor] { m_rowActions.openPreview(shot, anchor, true); });
    if (m_neighbours.editor && shot.canEdit())
        menu->addAction(tr("Edit"), this, [this, shot] { m_rowActions.editShot(shot); });
    if (!shot.isReadOnlyShare()) {
        menu->addAction(tr("Copy Image"), this, [this, shot] {
            m_viewModel.selectSingle(shot);
            copySelection();
        });
        menu->addAction(
            tr("Share Image…"), this, [this, shot, anchor] { m_rowActions.shareImage(shot, anchor); });
    }
    if (m_neighbours.shareShot)
        menu->addAction(
            tr("Share Link…"), this, [this, shot, anchor] { m_rowActions.shareShot(shot, anchor); });
    if (shot.isOwned()) {
        const bool makePrivate = !shot.isPrivate;
        menu->addAction(makePrivate ? tr("Mark Private") : tr("Remove Private"), this,
            [this, id = shot.id(), makePrivate] { m_rowActions.markPrivate(id, makePrivate); });
    }
    if (shot.hasAnnotations() && shot.canEdit())
        menu->addAction(tr("Restore Original…"), this, [this, shot] { m_rowActions.restoreOriginal(shot); });
    if (!shot.isReadOnlyShare()) {
        menu->addSeparator();
        menu->addAction(tr("Move to Trash"), this, [this, shot] {
            m_viewModel.selectSingle(shot);
            requestTrashOfSelection(QStringLiteral("context_menu"));
        });
    }
    return menu;
}

QMenu *FeedScreen::makeBackgroundMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *selectAll = menu->addAction(tr("Select All"), this, [this] { m_viewModel.selectAll(); });
    selectAll->setEnabled(!m_viewModel.filtered().empty());
    return menu;
}

QCoro::Task<> FeedScreen::markPrivate(QUuid id, bool isPrivate)
{
    QPointer<FeedScreen> self(this);
    auto writing = m_viewModel.store().markPrivate(id, isPrivate);
    const bool written = co_await writing;
    if (!self)
        co_return;
    if (!written) {
        // A failed write is not reported as done.
        ActionFailureReporter::report(
            QStringLiteral("mac_grid_mark_private"), QStringLiteral("Mark private failed"));
        self->toasts().show(
            ToastKind::failed(isPrivate ? tr("Couldn't mark as private") : tr("Couldn't remove private")));
        co_return;
    }
    self->toasts().show(isPrivate ? ToastKind::markedPrivate() : ToastKind::unmarkedPrivate());
}

void FeedScreen::shareShot(const Screenshot &shot, QRect anchor)
{
    if (!m_neighbours.shareShot)
        return;
    // A share carries the image as it looks: annotations of a screenshot not shared yet are
    // burnt into it first, which cannot be undone. One shared either way is sealed already.
    if (!shot.hasAnnotations() || shot.isInShare()) {
        m_neighbours.shareShot(shot, anchor);
        return;
    }
    if (!m_sealConfirmation)
        m_sealConfirmation = std::make_unique<SealConfirmation>(window());
    PendingSealConfirmation seal;
    seal.kind = SealConfirmationKind::share;
    seal.isParticipant = false;
    QPointer<FeedScreen> self(this);
    seal.onConfirm = [self, shot, anchor] {
        if (self && self->m_neighbours.shareShot)
            self->m_neighbours.shareShot(shot, anchor);
    };
    m_sealConfirmation->setPending(std::move(seal));
}

const std::optional<PendingSealConfirmation> &FeedScreen::pendingSeal() const
{
    static const std::optional<PendingSealConfirmation> none;
    return m_sealConfirmation ? m_sealConfirmation->pending() : none;
}

void FeedScreen::restoreOriginal(const Screenshot &shot)
{
    auto *confirmation = new RestoreOriginalConfirmation(window());
    PendingRestoreOriginal request;
    request.isSharedEitherWay = shot.isInShare();
    QPointer<FeedScreen> self(this);
    request.onConfirm = [self, id = shot.id()] {
        if (!self)
            return;
        [](QPointer<FeedScreen> self, QUuid id) -> QCoro::Task<> {
            auto restoring = self->m_viewModel.store().restoreOriginal(id);
            co_await restoring;
        }(self, id);
    };
    confirmation->onPendingChanged = [confirmation] {
        if (!confirmation->pending())
            QMetaObject::invokeMethod(
                qApp, [confirmation] { delete confirmation; }, Qt::QueuedConnection);
    };
    confirmation->setPending(std::move(request));
}

// ---- image sharing -----------------------------------------------------------------------------

FeedSharePicker &FeedScreen::sharePicker()
{
    if (m_neighbours.sharePicker)
        return *m_neighbours.sharePicker;
    if (!m_ownPicker)
        m_ownPicker = std::make_unique<DesktopSharePicker>();
    return *m_ownPicker;
}

void FeedScreen::setPreparingShare(bool value)
{
    m_isPreparingShare = value;
    m_shareOverlay->setVisible(value);
    if (value)
        m_shareOverlay->raise();
}

void FeedScreen::presentPicker(const QStringList &files, QRect anchor)
{
    if (files.isEmpty())
        return;
    const Qt::Edge towards
        = m_viewModel.settings().panelEdge() == PanelEdge::right ? Qt::LeftEdge : Qt::RightEdge;
    const int count = int(files.size());
    const Clock *clock = &m_viewModel.clock();
    // An open picker keeps the panel up, as a share being prepared does: one unit, given back
    // exactly once however the picker ends.
    std::shared_ptr<PanelHold> hold = PanelHold::take(m_neighbours.holdPanel);
    auto ended = std::make_shared<bool>(false);
    sharePicker().present(
        files, this, anchor, towards, [count, clock, hold, ended](std::optional<SharingService> service) {
            if (std::exchange(*ended, true))
                return;
            hold->release();
            if (service) {
                TelemetryService::track(QStringLiteral("share_completed"),
                    { { QStringLiteral("destination"), QStringLiteral("activity") },
                        { QStringLiteral("item_count_bucket"), AnalyticsBucket::smallCount(count) },
                        { QStringLiteral("activity_type"), shareDestinationLabel(service) } });
                FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstShare, clock->now());
            }
        });
}

QCoro::Task<QStringList> FeedScreen::prepareShare(std::vector<Screenshot> shots, QString failure,
    std::function<std::optional<QString>(const Screenshot &)> perItem)
{
    QPointer<FeedScreen> self(this);
    setPreparingShare(true);
    const std::shared_ptr<PanelHold> hold = PanelHold::take(m_neighbours.holdPanel);
    auto exporting = FeedFileExport::exportImageFiles(std::move(shots), std::move(perItem));
    const FeedFileExport::BatchResult result = co_await exporting;
    hold->release();
    if (!self)
        co_return QStringList();
    self->setPreparingShare(false);
    if (result.files.empty()) {
        self->showAlert(tr("Couldn't Share"), failure);
        co_return QStringList();
    }
    co_return QStringList(result.files.begin(), result.files.end());
}

QCoro::Task<> FeedScreen::shareImage(Screenshot shot)
{
    // Shared with the user for viewing only: it does not leave the program.
    if (shot.isReadOnlyShare())
        co_return;
    QPointer<FeedScreen> self(this);
    auto preparing = prepareShare(
        { shot }, tr("The screenshot could not be prepared for sharing."), &FeedFileExport::shareExportFile);
    const QStringList files = co_await preparing;
    if (!self || files.isEmpty())
        co_return;
    QRect anchor;
    if (const auto row = self->m_model->rowOfScreenshot(shot.id()))
        anchor = self->panelRectOf(self->m_model->index(*row));
    self->presentPicker({ files.front() }, anchor);
}

void FeedScreen::presentShareSheet(const QString &file)
{
    presentPicker({ file }, QRect(mapToGlobal(QPoint(0, 0)), QSize()));
}

QCoro::Task<> FeedScreen::batchShareImages(QSet<QUuid> ids)
{
    QPointer<FeedScreen> self(this);
    auto preparing = prepareShare(ScreenshotStore::actionableSelection(ids, m_viewModel.filtered()),
        tr("None of the selected screenshots could be prepared for sharing."),
        &FeedFileExport::exportImageFile);
    const QStringList files = co_await preparing;
    if (!self || files.isEmpty())
        co_return;
    self->presentPicker(files, QRect(self->mapToGlobal(QPoint(0, 0)), QSize()));
}

} // namespace tessaly
