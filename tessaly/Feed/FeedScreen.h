#pragma once

#include "Drawing/Stroke.h"
#include "VisionTypes/ScreenshotOrigin.h"
#include "tessaly/Feed/FeedRows.h"
#include "tessaly/Onboarding/OnboardingDoneSetup.h"
#include "tessaly/Stacks/BatchCopyNotice.h"
#include "tessaly/UIKit/SealConfirmation.h"

#include <QCoro/QCoroTask>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QListView;
class QMessageBox;
class QShortcut;
class QStackedLayout;
class QLabel;
class QMenu;

namespace tessaly {

class ActivityCenter;
class Clock;
class CloudService;
class DotGridBackground;
class FeedDragSource;
class FeedEditorWindow;
class FeedOriginalFetcher;
class FeedQuickLook;
class FeedSharePicker;
class InProcessNotificationCenter;
class SharePreparingOverlay;
class StackCollapseControl;
class UploadProgressSource;
class OverallProgressModel;
class MotionPreferenceSource;
class UploadProgressStrip;
class FeedListModel;
class FeedThumbnailLoader;
class FeedViewModel;
class OnboardingDoneWindow;
class Pasteboard;
class Screenshot;
class ThumbnailCache;
class ToastHUD;
class TrashUndoBanner;

// What an import of dropped files came to.
struct FeedImportCounts {
    int inserted = 0;
    int duplicates = 0;
    int failed = 0;
};

// The neighbours the feed screen hands work to. Each is optional: an unset one (its subsystem is
// not built yet) leaves that action out.
struct FeedScreenNeighbours {
    FeedQuickLook *quickLook = nullptr; // the preview; none leaves previewing out
    FeedEditorWindow *editor = nullptr; // the annotation editor; none leaves editing out
    std::function<QCoro::Task<FeedImportCounts>(QStringList)> importFiles; // the import coordinator
    ToastHUD *toasts = nullptr; // ToastHUD::shared() when null
    // The cloud share of one screenshot, anchored on a rectangle in the screen's coordinates.
    std::function<void(const Screenshot &, QRect)> shareShot;
    FeedSharePicker *sharePicker = nullptr; // the desktop's picker when null
    // "tessaly.handoffScreenshot" and "tessaly.panelDidReveal"; neither is followed when null.
    InProcessNotificationCenter *notifications = nullptr;
    UploadProgressSource *progress = nullptr; // no progress strip when null
    // The strip's progress session (the program's one model); the strip keeps its own when null.
    OverallProgressModel *overallProgress = nullptr;
    // The desktop's reduce-motion preference for the strip's fades; motion is kept when null.
    MotionPreferenceSource *motion = nullptr;
    // Whether the history panel is on screen; the hint is offered only then. Visible when unset.
    std::function<bool()> isPanelVisible;
    // Brings the history panel back after an edit was saved; nothing when unset.
    std::function<void()> revealPanel;
    // Originals not on this machine; none: such an original is not available.
    FeedOriginalFetcher *originals = nullptr;
    // Where the download of an original the user opened is told, and whence the cards learn it;
    // ActivityCenter::shared() when null.
    ActivityCenter *activity = nullptr;
    // Holds the panel up while a confirmation, alert, prompt or share of the feed is open (true)
    // and lets it go again (false); the panel hides by itself otherwise as the user turns away.
    std::function<void(bool)> holdPanel;
    // Lets the panel slide away after screenshots were dropped into another program, unless it
    // is pinned or held; nothing when unset.
    std::function<void()> hidePanelAfterDropOut;
    // What the onboarding-done window offers, read when it opens; the shared settings' view
    // (no login item, no sync) when unset.
    std::function<OnboardingDoneSetup()> onboardingDoneSetup;
    // The clipboard a single copy (Ctrl+C) writes to; the desktop's clipboard when null.
    Pasteboard *pasteboard = nullptr;
    // The cloud whose account changes (signed in, out, switched) make the feed ask the account
    // again; none are followed when null.
    CloudService *cloud = nullptr;
};

// What the feed area shows. `noResults`: the library holds screenshots, but none is left by the
// search or the source filter.
enum class FeedArea { loading, noCloud, noScreenshots, noResults, feed };

// The actions a row, a stack row or a context menu can start; the screen decides what each does.
// Made once per screen, so rows always receive the same object.
struct FeedRowActions {
    std::function<void(const Screenshot &, QRect, bool)> openPreview;
    std::function<void(const Screenshot &)> editShot;
    std::function<void(const Screenshot &)> restoreOriginal;
    std::function<void(const Screenshot &, QRect)> shareShot;
    std::function<void(const Screenshot &, QRect)> shareImage;
    std::function<void()> closeQuickLookForClick;
    std::function<void(const QString &, std::function<void()>)> requestTrashConfirm;
    std::function<void(const QSet<QUuid> &)> batchCopyImages;
    std::function<void(const QSet<QUuid> &, QRect)> batchShareImages;
    std::function<void(const QSet<QUuid> &, const QString &)> batchTrash;
    std::function<void(const QUuid &, bool)> markPrivate;
};

// A generic alert of the feed screen; a new one replaces the shown one.
struct FeedAlert {
    QUuid id;
    QString title;
    QString message;
    // An extra button; shown only with both a title and an action.
    std::optional<QString> actionTitle;
    std::function<void()> action;
};

// The library feed: the search field and device filter above the feed of cards, with the keys,
// clicks, trash with undo, copy, export and drop import that act on it. Main thread.
class FeedScreen : public QWidget {
    Q_OBJECT
public:
    FeedScreen(FeedViewModel &viewModel, ThumbnailCache &thumbnails, FeedScreenNeighbours neighbours = {},
        QWidget *parent = nullptr);
    ~FeedScreen() override;

    QLineEdit *searchField() const { return m_search; }
    // The search field the user sees when the feed's own one is hidden (the panel's, whose
    // window takes Find for it); keys typed in it are the field's.
    void setVisibleSearchField(QLineEdit *field);
    QComboBox *sourceFilter() const { return m_source; }
    QListView *feedView() const { return m_view; }
    // The dot texture the feed area lies on.
    DotGridBackground *feedBackdrop() const { return m_feedBackdrop; }
    FeedListModel *feedModel() const { return m_model; }
    TrashUndoBanner *undoBanner() const { return m_undoBanner; }
    const std::optional<FeedAlert> &gridAlert() const { return m_gridAlert; }
    const std::optional<BatchCopyNotice> &copyNotice() const { return m_copyNotice; }
    QMessageBox *shownAlert() const { return m_alertBox; }
    const QSet<QUuid> &lastBatchTrashedIDs() const { return m_lastBatchTrashedIDs; }
    bool isSearchFocused() const;
    // Takes the keyboard out of the search field (the feed's and the one the user sees).
    void clearSearchFocus();
    // What a control around the feed (the panel's capture, settings, Trash and refresh) does
    // before its own action: the search gives up the keyboard, the preview closes as the
    // program (the view model's preview is kept) and the feed takes the focus.
    void prepareForSurroundingAction();
    // Drags of rows, selections and stacks out of the feed.
    FeedDragSource *dragSource() const { return m_dragSource; }
    // The identity of the row under a viewport point: a single's screenshot, a collapsed stack's
    // id, a card's screenshot inside the opened stack.
    std::optional<QUuid> rowIdentityAt(const QPoint &point) const;
    // The confirmation waiting for an answer (Delete), or null.
    QWidget *trashConfirmation() const { return m_trashConfirmation; }

    // ---- a stack opened in place ------------------------------------------------------------
    // The opened stack, if any. Double-click or Right opens the stack under the pointer or the
    // selection; the capsule at its top, a click in its frame off a card, Left or Escape close it.
    const std::optional<QUuid> &expandedClusterID() const;
    void expandStack(const QUuid &stackID);
    void collapseStack();
    // The capsule over the opened stack's frame; hidden while no stack is open.
    StackCollapseControl *collapseControl() const { return m_collapseControl; }

    // ---- the preview ---------------------------------------------------------------------------
    // Opens the preview on `shot` anchored on `anchor` (screen coordinates; null for none). The
    // same screenshot opened again while shown closes it, unless `forceOpen`.
    void openPreview(const Screenshot &shot, QRect anchor, bool forceOpen);
    // Closes the preview as the program: the view model's preview is left as it is.
    void closeQuickLookPopover();
    // Screenshots whose original is being fetched for the preview (their cards show it).
    const QSet<QUuid> &downloadingOriginals() const;

    // ---- editing -------------------------------------------------------------------------------
    // Opens the editor on `shot`: its original (or the edited-background file beside it), else,
    // after the user agrees, a thumbnail. From a row a view-only shared screenshot is refused;
    // from the preview it is the editor's to refuse.
    QCoro::Task<> editShot(Screenshot shot, bool fromPreview);

    // Actions, also reachable from the keys and the context menu.
    void moveSelection(int by);
    void jumpSelection(bool toFirst);
    // Asks whether to move the selection (else the selected screenshot) to the Trash; yes moves
    // it, one screenshot or several alike, and the undo banner offers it back. `sourceLabel`
    // tells the telemetry where the request came from (a row's menu or the keys).
    void requestTrashOfSelection(QString sourceLabel = QStringLiteral("selection"));
    QCoro::Task<> batchTrash(QSet<QUuid> ids, QString sourceLabel);
    // The preview's trash of the screenshot it shows, with "Undo" on the toast that says so.
    QCoro::Task<> trashWithUndoToast(Screenshot shot, QString sourceLabel);
    QCoro::Task<> undoBatchTrash(QSet<QUuid> ids);
    QCoro::Task<> batchCopyImages(QSet<QUuid> ids);
    void copySelection();
    QCoro::Task<> importDropped(QStringList paths);
    // Files dropped from our own export folder are ours already and are not imported again.
    static QStringList filesToImport(const QList<QUrl> &urls, const QString &ownExportFolder);
    static std::optional<BatchCopyNotice> makeBatchCopyNotice(
        int copied, int attempted, int overflow, int failed);

    // ---- feed area, progress, hint and hand-off ---------------------------------------------
    FeedArea feedArea() const { return m_feedArea; }
    // `narrowed`: a search text or a source filter is in force.
    static FeedArea feedAreaFor(bool hasLoadedInitial, bool filteredEmpty, bool libraryEmpty,
        std::optional<bool> cloudAvailable, bool narrowed = false);
    QWidget *stateCard() const { return m_stateCard; }
    UploadProgressStrip *progressStrip() const { return m_strip; }
    // Asks the cloud account once (the store's question); an answer that does not come in time
    // counts as no account, until the next account change or refresh.
    QCoro::Task<> refreshCloudAvailability();
    // Offers the one-time multi-selection hint for a library of `total` screenshots.
    void offerMultiSelectionHint(int64_t total);
    QWidget *multiSelectionHint() const { return m_hint; }
    static constexpr std::chrono::milliseconds multiSelectionHintDuration { 4000 };
    // The origin chosen in the search field: filters, and reports the choice.
    void chooseScope(std::optional<ScreenshotOrigin> origin);
    const std::optional<FeedHandoffRequest> &pendingHandoff() const { return m_pendingHandoff; }
    void handOff(FeedHandoffRequest request);

    // ---- row actions and sharing ---------------------------------------------------------------
    const FeedRowActions &rowActions() const { return m_rowActions; }
    // The context menu of a row (the actions of its screenshot, or of the selection).
    QMenu *makeContextMenu(const QModelIndex &index);
    // The menu of the feed's background: "Select All", off while the feed shows nothing.
    QMenu *makeBackgroundMenu();
    QCoro::Task<> shareImage(Screenshot shot);
    QCoro::Task<> batchShareImages(QSet<QUuid> ids);
    bool isPreparingShare() const { return m_isPreparingShare; }
    // The desktop's share choices for one prepared file, opened at the feed's top corner, as
    // the feed's own Share Image… opens them (the panel held up while they show).
    void presentShareSheet(const QString &file);
    // The cloud share of one screenshot: annotations of a screenshot not shared yet are burnt in
    // for good, so that asks first.
    void shareShot(const Screenshot &shot, QRect anchor);
    // The seal question waiting for an answer, if any.
    const std::optional<PendingSealConfirmation> &pendingSeal() const;
    SealConfirmation *sealConfirmation() const { return m_sealConfirmation.get(); }
    QCoro::Task<> markPrivate(QUuid id, bool isPrivate);
    void restoreOriginal(const Screenshot &shot);

    // ---- the onboarding-done window ----------------------------------------------------------
    // One window for the whole program, open while the shared prompt state asks for it; every
    // feed screen follows that state. Later, Start or a close lowers the state and ends the window.
    static OnboardingDoneWindow *onboardingDoneWindow();
    // Brings the window up (only to the front when it is open already).
    void openOnboardingDoneWindow();
    static void closeOnboardingDoneWindow();

Q_SIGNALS:
    void gridAlertChanged();
    void copyNoticeChanged();
    void feedAreaChanged();

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildLayout();
    void buildDragSource();
    void placeMultiSelectionHint();
    // Prepares the drag image and export data of a newly hovered row off the GUI thread.
    void warmDrag(const QUuid &rowID) const;
    void buildShortcuts();
    void connectViewModel();
    bool handleKey(QKeyEvent *event);
    void handleClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void handleMemberClick(const Screenshot &member, Qt::KeyboardModifiers modifiers);
    // What a point in the viewport reaches inside the opened stack's row; `none` elsewhere.
    struct FrameHit;
    FrameHit expandedHitAt(const QPoint &point) const;
    void moveWithinExpanded(int by);
    void placeCollapseControl();
    // The screen rectangle of the card showing `screenshotID` (its row, or its card inside an
    // opened stack); null when it is not in the feed.
    QRect anchorOf(const QUuid &screenshotID) const;
    // Takes a shown preview along to the newly selected screenshot.
    void previewFollowsSelection();
    void trackSearchResultOpened(const QUuid &id) const;
    // The preview's original when it is not on disk: fetched, then handed to the preview while
    // it still shows `shot`. A newer open drops the result.
    QCoro::Task<> fetchPreviewOriginal(Screenshot shot, int64_t generation);
    void setDownloadingOriginal(const QUuid &id, bool downloading);
    void openEditor(const Screenshot &shot, const QImage &base, bool fromPreview);
    QCoro::Task<> saveEdit(Screenshot shot, std::vector<Stroke> strokes, bool sealConfirmed,
        std::optional<QString> stagedBase, std::function<void()> abandon, std::function<void()> finish,
        bool fromPreview);
    void showAlert(const QString &title, const QString &message);
    // Holds the panel up for as long as `dialog` lives.
    void holdPanelWhileOpen(QObject *dialog);

public:
    // Presents the alert, replacing a shown one.
    void presentAlert(FeedAlert alert);

private:
    void setCopyNotice(std::optional<BatchCopyNotice> notice);
    void presentFilterResetPrompt();
    void scrollToSelection();
    ToastHUD &toasts() const;
    ActivityCenter &activity() const;
    void buildPanelParts();
    void observeOnboardingDonePrompt();
    void updateFeedArea();
    void resolveHandoff();
    void setPreparingShare(bool value);
    QRect panelRectOf(const QModelIndex &index) const;
    FeedSharePicker &sharePicker();
    // Exports the shots under the preparing overlay; their files, or none after an alert saying
    // `failure`.
    QCoro::Task<QStringList> prepareShare(std::vector<Screenshot> shots, QString failure,
        std::function<std::optional<QString>(const Screenshot &)> perItem);
    void presentPicker(const QStringList &files, QRect anchor);

    FeedViewModel &m_viewModel;
    FeedScreenNeighbours m_neighbours;
    FeedThumbnailLoader *m_thumbnails = nullptr;
    FeedListModel *m_model = nullptr;
    QLineEdit *m_search = nullptr;
    QPointer<QWidget> m_visibleSearch;
    QComboBox *m_source = nullptr;
    QListView *m_view = nullptr;
    DotGridBackground *m_feedBackdrop = nullptr;
    TrashUndoBanner *m_undoBanner = nullptr;
    QWidget *m_trashConfirmation = nullptr;
    QMessageBox *m_alertBox = nullptr;
    QMessageBox *m_promptBox = nullptr;
    QList<QShortcut *> m_shortcuts;
    std::optional<FeedAlert> m_gridAlert;
    std::optional<BatchCopyNotice> m_copyNotice;
    QSet<QUuid> m_lastBatchTrashedIDs;
    QStackedLayout *m_area = nullptr;
    QWidget *m_stateCard = nullptr;
    QLabel *m_stateTitle = nullptr;
    QLabel *m_stateMessage = nullptr;
    QWidget *m_stateSpinner = nullptr;
    FeedArea m_feedArea = FeedArea::feed;
    // The number of screenshots the feed showed when it was last logged (-1: none logged yet).
    qsizetype m_shownCount = -1;
    UploadProgressStrip *m_strip = nullptr;
    QWidget *m_hint = nullptr;
    SharePreparingOverlay *m_shareOverlay = nullptr;
    std::unique_ptr<FeedSharePicker> m_ownPicker;
    bool m_isPreparingShare = false;
    std::optional<FeedHandoffRequest> m_pendingHandoff;
    FeedRowActions m_rowActions;
    StackCollapseControl *m_collapseControl = nullptr;
    FeedDragSource *m_dragSource = nullptr;
    // A plain press on a row of the multi-selection: it selects that row alone only when it ends
    // as a click, so that the press can start a drag of the whole selection.
    QPersistentModelIndex m_deferredClick;
    std::optional<QUuid> m_lastPreviewID;
    int64_t m_previewGeneration = 0;
    std::unique_ptr<SealConfirmation> m_sealConfirmation;
};

} // namespace tessaly
