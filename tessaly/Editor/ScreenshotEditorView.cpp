// The editor view: its canvas and overlays, its bars, the loaders of the picture and the stored
// text, and the reactions to the model.

#include "tessaly/Editor/ScreenshotEditorView.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/AnnotationTextRegion.h"
#include "Persistence/AppFileLocations.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Editor/AnnotationCanvas.h"
#include "tessaly/Editor/CropSizeControls.h"
#include "tessaly/Editor/EditorCanvasStage.h"
#include "tessaly/Editor/EditorHistoryButtons.h"
#include "tessaly/Editor/EditorKeyboardCommands.h"
#include "tessaly/Editor/EditorPaletteButton.h"
#include "tessaly/Editor/EditorRedactionStrokes.h"
#include "tessaly/Editor/EditorToolPalette.h"
#include "tessaly/Editor/EditorZoomContainer.h"
#include "tessaly/Editor/EyedropperOverlay.h"
#include "tessaly/Editor/InlineTextOverlay.h"
#include "tessaly/Editor/RedactionPatchOverlay.h"
#include "tessaly/Editor/RestoreOriginalOutcome.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(editorLog, "editor")

namespace {

// The card colour behind a bar.
void paintAsCard(QWidget *widget)
{
    // A plain child widget does not paint its palette's window colour unless auto fill is on, so
    // the colour set below would not show without this.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, AppColor::card());
    widget->setPalette(palette);
}

} // namespace

// The later initialisers read m_inputs after the argument has been moved into it, so m_inputs must
// stay declared before the members built from it.
ScreenshotEditorView::ScreenshotEditorView(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_clock(m_inputs.clock ? *m_inputs.clock : Clock::system())
    , m_settings(m_inputs.settings ? *m_inputs.settings : AppSettings::shared().defaults())
    , m_model(std::make_unique<AnnotationEditorModel>(
          m_inputs.screenshot.annotations.value_or(std::vector<Stroke> {})))
    , m_displayBase(m_inputs.baseImage)
{
    // Filled in before any bar is built, because the history buttons and the palette are handed
    // m_inputs.track in their constructors.
    if (!m_inputs.track)
        m_inputs.track = defaultEditorTrack();
    setAccessibleName(tr("Edit Screenshot"));
    setAutoFillBackground(true);
    QPalette colors = QWidget::palette();
    colors.setColor(QPalette::Window, AppColor::background());
    setPalette(colors);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    // The order from here matters: the bottom bar installs an event filter on m_zoom, connects to
    // m_keys and asks m_imageActions for the palette's entries, so the canvas and the image
    // actions have to exist first.
    buildCanvas();
    makeImageActions();
    column->addWidget(m_zoom, 1);
    column->addWidget(buildBottomBar());

    connectModel();
    // Sets the first visibility of buttons and pages by hand, since the connections just made
    // report later changes only.
    refreshBars();
    if (m_inputs.onModelCreated)
        m_inputs.onModelCreated(*m_model);
    // Started and not awaited: the constructor returns while the loaders wait for their files, and
    // each loader checks after its wait whether the view still exists.
    [[maybe_unused]] auto appearing = appearanceTask();
}

ScreenshotEditorView::~ScreenshotEditorView()
{
    *m_alive = false;
}

AnnotationCanvas *ScreenshotEditorView::canvas() const
{
    // Looks the canvas up among the stage's direct children instead of keeping a pointer; the
    // result is null when there is none, which loadDisplayBase allows for.
    return m_stage->findChild<AnnotationCanvas *>(QString(), Qt::FindDirectChildrenOnly);
}

ConfirmationDialog *ScreenshotEditorView::discardConfirmation() const
{
    return m_discardDialog;
}

QMessageBox *ScreenshotEditorView::saveFailedAlert() const
{
    return m_saveFailed;
}

void ScreenshotEditorView::buildCanvas()
{
    m_zoom = new EditorZoomContainer(m_clock, this);
    m_zoom->followSettings(AppSettings::shared());
    m_stage = new EditorCanvasStage;
    auto *canvas = new AnnotationCanvas(*m_model);
    canvas->setBasePicture(m_displayBase);
    m_stage->setPictureWidget(canvas);
    // Width over height, so 1600 by 900 gives about 1.78. A null picture has height 0 and gets the
    // square aspect 1 instead of a division by zero.
    m_stage->setAspect(
        m_displayBase.height() > 0 ? double(m_displayBase.width()) / m_displayBase.height() : 1);
    m_stage->addOverlay(new InlineTextOverlay(*m_model));
    m_zoom->setContent(m_stage);
    m_patches = new RedactionPatchOverlay(*m_model, this);
    // Strokes already stored with the screenshot get their patches from this first call, before
    // any stroke has changed.
    m_patches->setBaseImage(m_displayBase);
    // Cropping from the keyboard goes through the same confirmCrop as the Crop button.
    m_keys = new EditorKeyboardCommands(
        *m_model, *this, [this] { confirmCrop(); }, this);
    connect(m_keys, &EditorKeyboardCommands::isSpacePanningChanged, m_zoom,
        &EditorZoomContainer::setSpacePanning);
}

QWidget *ScreenshotEditorView::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editorTopBar"));
    paintAsCard(bar);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    auto *left = new QWidget(bar);
    // The left and right ends are equally wide, 76 each, so the history buttons between them stay
    // centred even while Cancel, Done or the busy bar is hidden.
    left->setFixedWidth(76);
    auto *leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    m_cancel = new QPushButton(tr("Cancel"), left);
    m_cancel->setFlat(true);
    leftRow->addWidget(m_cancel);
    leftRow->addStretch(1);
    connect(m_cancel, &QPushButton::clicked, this, &ScreenshotEditorView::handleCancel);
    m_history = new EditorHistoryButtons(*m_model, m_inputs.track, bar);
    auto *right = new QWidget(bar);
    right->setFixedWidth(76);
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->addStretch(1);
    m_done = new QPushButton(tr("Done"), right);
    m_done->setFlat(true);
    QFont bold = m_done->font();
    bold.setWeight(QFont::DemiBold);
    m_done->setFont(bold);
    m_done->setDefault(false);
    rightRow->addWidget(m_done);
    auto *busy = new QProgressBar(right);
    // An empty range from 0 to 0 makes the bar show endless activity instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(44);
    busy->setAccessibleName(tr("Saving…"));
    m_busy = busy;
    rightRow->addWidget(m_busy);
    connect(
        m_done, &QPushButton::clicked, this, [this] { [[maybe_unused]] auto finishing = finishEditing(); });
    row->addWidget(left);
    row->addWidget(m_history, 1);
    row->addWidget(right);
    return bar;
}

QWidget *ScreenshotEditorView::buildBottomBar()
{
    m_bottom = new QStackedWidget(this);
    m_paletteArea = new QWidget(m_bottom);
    auto *column = new QVBoxLayout(m_paletteArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The feedback line lies over the foot of the picture's area rather than in the column:
    // a message coming or going must not move the picture under the pointer.
    m_feedback = new QLabel(this);
    m_feedback->setAlignment(Qt::AlignCenter);
    m_feedback->setContentsMargins(0, 4, 0, 4);
    paintAsCard(m_feedback);
    m_feedback->hide();
    // The label belongs to no layout, so the view watches the zoom container and places the label
    // again when that moves or resizes.
    m_zoom->installEventFilter(this);
    // Stays empty when there is no vision engine, in which case the button that would offer these
    // actions is hidden below.
    EditorImageActionsMenu::Actions actions;
    if (m_imageActions)
        actions = m_imageActions->paletteActions([this] { askToRestoreOriginal(); });
    m_palette = new EditorToolPalette(*m_model, m_settings, m_clock, actions, m_inputs.track, m_paletteArea);
    // Without a vision engine there is nothing behind the whole-image actions: no button, rather
    // than one that does nothing.
    m_palette->imageActionsButton()->setVisible(m_imageActions != nullptr);
    // The whole width: the palette centres its card itself and picks its arrangement for the
    // width it is given, which must not follow the tool chosen.
    column->addWidget(m_palette);
    // The three pages share one stack, and refreshBars picks the page from the pending crop and
    // the pending subject.
    m_bottom->addWidget(m_paletteArea);
    m_bottom->addWidget(buildCropBar());
    m_bottom->addWidget(buildSubjectChooser());
    return m_bottom;
}

QWidget *ScreenshotEditorView::buildCropBar()
{
    m_cropBar = new QWidget(m_bottom);
    paintAsCard(m_cropBar);
    auto *column = new QVBoxLayout(m_cropBar);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_cropSize = new CropSizeControls(
        [this](int64_t width, int64_t height) {
            // Read when a size is entered, not when the bar is built, because loadDisplayBase can
            // replace the picture in between.
            const QImage &image = m_patches->baseImage();
            applyCropSize(width, height, image.size());
        },
        m_cropBar);
    // Tells the keyboard commands while a size is being typed, so they can tell those keys from
    // editor shortcuts.
    connect(m_cropSize, &CropSizeControls::isEditingSizeChanged, m_keys,
        &EditorKeyboardCommands::setEditingCropSize);
    column->addWidget(m_cropSize);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(24);
    auto *cancel = new QPushButton(tr("Cancel"), m_cropBar);
    cancel->setFlat(true);
    auto *crop = new QPushButton(tr("Crop"), m_cropBar);
    crop->setObjectName(QStringLiteral("editorCropButton"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(crop);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Only the model is told; its pendingCropChanged signal leads to refreshBars, which brings the
    // palette back.
    connect(cancel, &QPushButton::clicked, this, [this] { m_model->cancelCrop(); });
    connect(crop, &QPushButton::clicked, this, &ScreenshotEditorView::confirmCrop);
    return m_cropBar;
}

QWidget *ScreenshotEditorView::buildSubjectChooser()
{
    // A detected subject waits here for a decision: Cancel, Redact, Crop, centred as a group.
    m_subjectChooser = new QWidget(m_bottom);
    m_subjectChooser->setObjectName(QStringLiteral("subjectChooser"));
    m_subjectChooser->setAccessibleName(tr("Subject"));
    paintAsCard(m_subjectChooser);
    // The height of 56 plus a margin of 12 above and below makes 80.
    m_subjectChooser->setMinimumHeight(56 + 2 * 12);
    auto *row = new QHBoxLayout(m_subjectChooser);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(24);
    m_subjectCancel = new QPushButton(tr("Cancel"), m_subjectChooser);
    m_subjectCancel->setFlat(true);
    m_subjectRedact
        = new QPushButton(symbolIconImage(SymbolIcon::redactObject), tr("Redact"), m_subjectChooser);
    m_subjectRedact->setAccessibleName(tr("Redact this subject"));
    m_subjectCrop = new QPushButton(symbolIconImage(SymbolIcon::cropTool), tr("Crop"), m_subjectChooser);
    m_subjectCrop->setAccessibleName(tr("Crop to this subject"));
    const auto filled = [](QPushButton *button, const QColor &fill) {
        QFont bold = button->font();
        bold.setWeight(QFont::DemiBold);
        button->setFont(bold);
        // The colour is written with its alpha, so a translucent token keeps its opacity in the
        // style sheet.
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                             "border-radius: 10px; padding: 8px 16px; }")
                                  .arg(fill.name(QColor::HexArgb)));
    };
    filled(m_subjectRedact, AppColor::warning());
    filled(m_subjectCrop, AppColor::accent());
    QColor cancelInk = AppColor::ink();
    cancelInk.setAlphaF(0.68f);
    m_subjectCancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }").arg(cancelInk.name(QColor::HexArgb)));
    row->addStretch(1);
    row->addWidget(m_subjectCancel);
    row->addWidget(m_subjectRedact);
    row->addWidget(m_subjectCrop);
    row->addStretch(1);
    connect(m_subjectCancel, &QPushButton::clicked, this, [this] {
        // With image actions the dismissal goes through them, so that they learn of it; without
        // them the view clears the subject itself.
        if (m_imageActions)
            m_imageActions->dismissSubjectChooser();
        else
            setPendingSubject(std::nullopt);
    });
    // Each answer acts on the subject that was pending when it was pressed.
    connect(m_subjectRedact, &QPushButton::clicked, this, [this] {
        // A copy is passed on, because the action can reach setPendingSubject, which replaces
        // m_pendingSubject while the action still needs the object.
        if (m_imageActions && m_pendingSubject)
            m_imageActions->redactSubject(SegmentedObject(*m_pendingSubject));
    });
    connect(m_subjectCrop, &QPushButton::clicked, this, [this] {
        if (m_imageActions && m_pendingSubject)
            m_imageActions->cropToSubject(SegmentedObject(*m_pendingSubject));
    });
    return m_subjectChooser;
}

// ---- image actions -------------------------------------------------------------------------------

void ScreenshotEditorView::makeImageActions()
{
    // Leaves m_imageActions null, which the rest of the view has to allow for: it is tested before
    // each use.
    if (!m_inputs.vision)
        return;
    m_imageActions = std::make_unique<EditorImageActions>(imageActionsContext());
}

EditorImageActionsContext ScreenshotEditorView::imageActionsContext()
{
    // The image actions reach the view through these callbacks and pointers. They capture this or
    // point at members, so the context must not be used after the view is gone.
    EditorImageActionsContext context;
    context.model = m_model.get();
    context.screenshotID = m_inputs.screenshot.id();
    context.loadBaseImageData = [this](QString label) { return loadBaseImageData(std::move(label)); };
    context.awaitEditedBaseLoad = [this] { return awaitEditedBaseLoad(); };
    context.showFeedback = [this](const QString &message) { showFeedback(message); };
    context.isProcessing = [this] { return m_isProcessing; };
    context.setProcessing = [this](bool processing) { setProcessing(processing); };
    context.isSaving = [this] { return m_isSaving; };
    context.setPendingSubject
        = [this](std::optional<SegmentedObject> subject) { setPendingSubject(std::move(subject)); };
    // Gives nothing until readStoredRow has delivered the row, and nothing when the store had no
    // row for this screenshot.
    context.storedLines = [this]() -> std::optional<std::vector<OCRLine>> {
        return m_fullRow ? m_fullRow->ocrLines : std::nullopt;
    };
    context.session = &m_session;
    context.onCancel = [this] {
        if (m_inputs.onCancel)
            m_inputs.onCancel();
    };
    // Without a store the callback stays empty. With one it captures the store pointer and not the
    // view, so a running restore does not depend on the editor staying open.
    if (m_inputs.store) {
        context.restoreOriginal
            = [store = m_inputs.store](QUuid id) { return RestoreOriginalOutcome::restore(store, id); };
    }
    context.showToast
        = m_inputs.showToast ? m_inputs.showToast : [](ToastKind kind) { ToastHUD::shared().show(kind); };
    context.track = m_inputs.track;
    context.clock = &m_clock;
    context.vision = m_inputs.vision;
    return context;
}

QCoro::Task<> ScreenshotEditorView::awaitEditedBaseLoad()
{
    // Returns at once when no load is running. Otherwise it waits for the signal, before which
    // appearanceTask has already lowered the flag, so a resumed caller sees the load as finished.
    if (m_editedBaseLoading)
        co_await qCoro(this, &ScreenshotEditorView::editedBaseLoaded);
}

void ScreenshotEditorView::setPendingSubject(std::optional<SegmentedObject> subject)
{
    // Clearing an already empty subject is dropped here, while a new subject always goes through,
    // also when it replaces another.
    if (!subject && !m_pendingSubject)
        return;
    m_pendingSubject = std::move(subject);
    m_keys->setSubjectSelectionActive(m_pendingSubject.has_value());
    refreshBars();
}

void ScreenshotEditorView::askToRestoreOriginal()
{
    // One dialog at a time, and none without image actions, since they carry out the restore.
    if (m_restoreDialog || !m_imageActions)
        return;
    auto *dialog = new ConfirmationDialog(ConfirmationDialog::Texts { tr("Restore Original?"),
                                              // The desktop has no system photo library to
                                              // undo the edit in as well.
                                              tr("Removes every edit from this screenshot. This can't be "
                                                 "undone."),
                                              tr("Restore Original") },
        this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ConfirmationDialog::destructiveChosen, this, [this] {
        // Refused while a save or an image action runs: the restore would race their files.
        if (m_imageActions && !m_imageActions->runRestoreOriginal())
            showFeedback(tr("Wait for the current operation to finish"));
    });
    m_restoreDialog = dialog;
    dialog->open();
}

ConfirmationDialog *ScreenshotEditorView::restoreConfirmation() const
{
    return m_restoreDialog;
}

QCoro::Task<> ScreenshotEditorView::checkRestoreOffered()
{
    // The coroutine can resume after the view has been destroyed, so it holds a guarded pointer
    // and tests it before touching a member again.
    QPointer<ScreenshotEditorView> self(this);
    // The task gets its own copy of the screenshot and so never reads the view's members from
    // another thread.
    const Screenshot shot = m_inputs.screenshot;
    // The file system is asked off the main thread.
    auto checking = runDetached(TaskPriority::utility, [shot] {
        return shot.canRestoreOriginal(
            AppFileLocations::hasBackgroundEditFile(shot), AppFileLocations::hasBackupFolder(shot));
    });
    const bool offered = co_await checking;
    if (!self)
        co_return;
    m_canShowRestoreOriginal = offered;
    // The menu entry needs both the answer from the files and image actions to run it;
    // m_canShowRestoreOriginal keeps the files' answer alone.
    m_palette->setShowRestoreOriginal(offered && m_imageActions);
}

void ScreenshotEditorView::setProcessing(bool processing)
{
    // An unchanged value stops here, so processingChanged reports real transitions only.
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    m_palette->setProcessing(processing);
    m_keys->setProcessing(processing);
    refreshBars();
    Q_EMIT processingChanged(processing);
}

// The order of the tests is the priority: text entry wins over the crop tool, and the crop tool
// over a waiting subject. With a subject pending and the crop tool chosen, for example, the mode
// is crop.
ScreenshotEditorView::BarMode ScreenshotEditorView::barMode() const
{
    if (m_model->pendingTextLocation())
        return BarMode::textEntry;
    if (m_model->tool() == Stroke::Tool::crop)
        return BarMode::crop;
    if (m_pendingSubject)
        return BarMode::subjectSelection;
    return BarMode::normal;
}

void ScreenshotEditorView::refreshBars()
{
    const BarMode mode = barMode();
    // Image actions and saving both replace Done with the busy bar, so a second save cannot be
    // started from the button.
    const bool busy = m_isProcessing || m_isSaving;
    m_cancel->setVisible(mode == BarMode::normal);
    m_busy->setVisible(busy);
    m_done->setVisible(!busy && mode == BarMode::normal);
    m_history->setLocked(mode == BarMode::subjectSelection);
    // The page follows the pending crop, while barMode follows the crop tool. With the tool chosen
    // but no crop pending yet, Cancel and Done are already hidden and the palette still shows.
    QWidget *bottom = m_model->pendingCrop() ? m_cropBar
        : m_pendingSubject                   ? m_subjectChooser
                                             : m_paletteArea;
    m_bottom->setCurrentWidget(bottom);
    // Shown with the palette only: a message waits while the crop bar or the chooser is up.
    m_feedback->setVisible(m_backgroundFeedback.has_value() && bottom == m_paletteArea);
    if (m_backgroundFeedback)
        m_feedback->setText(*m_backgroundFeedback);
    // Comes after the text is set, because the label's height is taken from its size hint.
    placeFeedback();
    refreshCropBar();
    Q_EMIT barModeChanged();
}

void ScreenshotEditorView::refreshCropBar()
{
    const std::optional<PendingCrop> &crop = m_model->pendingCrop();
    const QImage &image = m_patches->baseImage();
    // The pixel size needs both a pending crop and a decoded picture; with either absent the
    // controls are hidden and their numbers are left alone.
    m_cropSize->setVisible(crop && !image.isNull());
    if (crop && !image.isNull())
        m_cropSize->setPixelSize(cropPixelSize(*crop, image.size()));
}

void ScreenshotEditorView::connectModel()
{
    AnnotationEditorModel *model = m_model.get();
    // These three model values decide the bar mode and the bottom page. The view's own state, such
    // as the pending subject, calls refreshBars from its setter.
    for (auto signal : { &AnnotationEditorModel::pendingTextLocationChanged,
             &AnnotationEditorModel::toolChanged, &AnnotationEditorModel::pendingCropChanged })
        connect(model, signal, this, &ScreenshotEditorView::refreshBars);
    connect(model, &AnnotationEditorModel::pendingTextLocationChanged, this, [this] {
        // Starting text entry ends a pan held with the space bar, which from then on has to type
        // spaces.
        if (m_model->pendingTextLocation())
            m_keys->setSpacePanning(false);
    });
    connect(model, &AnnotationEditorModel::toolChanged, this, [this] { m_zoom->setTool(m_model->tool()); });
    connect(model, &AnnotationEditorModel::selectedStrokeIDChanged, this,
        [this] { m_zoom->setHasSelection(m_model->selectedStrokeID().has_value()); });
    // With image actions they react to missed taps themselves; without, the message is ours.
    if (!m_imageActions) {
        connect(model, &AnnotationEditorModel::didMissRedactTargetChanged, this, [this] {
            if (!m_model->didMissRedactTarget())
                return;
            // Lowered so that the next miss counts as a new change; should this raise the signal
            // again, the test above returns at once.
            m_model->setDidMissRedactTarget(false);
            showFeedback(tr("Nothing detected there — try clicking right on it"));
        });
    }
    // The text regions are updated at once, while the new picture appears only after its decode on
    // another thread.
    connect(model, &AnnotationEditorModel::baseImageDataChanged, this, [this] {
        applyTextRegions();
        [[maybe_unused]] auto loading = loadDisplayBase();
    });
    connect(model, &AnnotationEditorModel::isEyedropperActiveChanged, this, [this] {
        EyedropperOverlay *shown = m_stage->findChild<EyedropperOverlay *>();
        if (!m_model->isEyedropperActive()) {
            delete shown;
            return;
        }
        // An overlay that is already up is kept, so repeated activation does not stack a second
        // one.
        if (shown)
            return;
        const QImage &image = m_patches->baseImage();
        // The overlay gets no aspect at all when there is no picture, which also avoids dividing
        // by a height of 0.
        const std::optional<double> aspect = image.isNull() || image.height() == 0
            ? std::nullopt
            : std::optional<double>(double(image.width()) / image.height());
        auto *overlay = new EyedropperOverlay(aspect, [this](std::optional<QPointF> p) { sampleColor(p); });
        m_stage->addOverlay(overlay);
        overlay->show();
        // The overlay takes the keyboard focus so that key presses reach it while a colour is
        // being picked.
        overlay->setFocus(Qt::OtherFocusReason);
    });
}

void ScreenshotEditorView::placeFeedback()
{
    const QRect area = m_zoom->geometry();
    const int height = m_feedback->sizeHint().height();
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added. For an area from 56
    // with height 600, bottom() is 655, the edge is 656, and a label 24 high starts at 632.
    m_feedback->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
    // The label overlaps its sibling, the zoom container, and would be covered if that were higher
    // in the stacking order.
    m_feedback->raise();
}

bool ScreenshotEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: it goes on to the base class, so the zoom container still
    // handles its own resize and move.
    if (watched == m_zoom && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeFeedback();
    return QWidget::eventFilter(watched, event);
}

bool ScreenshotEditorView::event(QEvent *event)
{
    // A hidden view may never get the release of the space bar, so panning is ended here and not
    // left on for the next showing.
    if (event->type() == QEvent::Hide)
        m_keys->setSpacePanning(false);
    return QWidget::event(event);
}

// ---- feedback ------------------------------------------------------------------------------------

void ScreenshotEditorView::showFeedback(const QString &message)
{
    // Compared before the assignment below overwrites the old message, which decides whether a new
    // wait has to start.
    const bool same = m_backgroundFeedback == message;
    m_backgroundFeedback = message;
    refreshBars();
    Q_EMIT feedbackChanged();
    // The same message set again keeps its running wait.
    if (!same)
        expireFeedback(message);
}

// A wait is not cancelled but outdated by its number. If message A is followed by B and then A
// again, the first wait holds number 1 while the counter stands at 3, so it leaves the new A alone
// although the text matches.
void ScreenshotEditorView::expireFeedback(const QString &message)
{
    const uint64_t generation = ++m_feedbackGeneration;
    m_clock.scheduleAfter(feedbackDuration, this, [this, generation, message] {
        if (generation != m_feedbackGeneration || m_backgroundFeedback != message)
            return;
        m_backgroundFeedback.reset();
        refreshBars();
        Q_EMIT feedbackChanged();
    });
}

// ---- loaders -------------------------------------------------------------------------------------

QCoro::Task<> ScreenshotEditorView::appearanceTask()
{
    m_inputs.track(QStringLiteral("screenshot_editor_opened"), {});
    QPointer<ScreenshotEditorView> self(this);
    // Both run beside the load below: each goes on until its first wait and then hands control
    // back here.
    [[maybe_unused]] auto reading = readStoredRow();
    [[maybe_unused]] auto checking = checkRestoreOffered();
    // Without an original path there is no edited base to look for, so the loading flag is not
    // raised and nobody waits for the signal.
    if (!m_inputs.screenshot.originalPath)
        co_return;
    // Raised before the first wait, so that a caller of loadBaseImageData arriving meanwhile waits
    // for this load instead of reading a source file.
    m_editedBaseLoading = true;
    const QString original = *m_inputs.screenshot.originalPath;
    auto loading
        = runDetached(TaskPriority::userInitiated, [original] { return EditedBaseFile::load(original); });
    const std::optional<QByteArray> bytes = co_await loading;
    if (!self)
        co_return;
    m_editedBaseLoading = false;
    // Base data that reached the model during the load is newer than the file and is kept.
    if (bytes && !m_model->baseImageData()) {
        m_loadedEditedBase = true;
        m_model->adoptBaseImageData(*bytes);
    }
    // Emitted also when the file gave nothing; waiting coroutines would otherwise never resume.
    Q_EMIT editedBaseLoaded();
}

QCoro::Task<> ScreenshotEditorView::readStoredRow()
{
    QPointer<ScreenshotEditorView> self(this);
    // Raised before the store is looked at, so a newer call outdates an earlier read that is still
    // under way.
    const uint64_t generation = ++m_rowGeneration;
    if (!m_inputs.store)
        co_return;
    auto reading = m_inputs.store->screenshot(m_inputs.screenshot.id());
    const std::optional<Screenshot> row = co_await reading;
    if (!self || generation != m_rowGeneration)
        co_return;
    m_fullRow = row;
    applyTextRegions();
}

// Called when the stored row arrives and when the base changes, and it looks at both each time, so
// the result does not depend on which comes first.
void ScreenshotEditorView::applyTextRegions()
{
    // Recognised text belongs to the unedited picture only.
    if (m_model->baseImageData())
        m_model->setTextRegions({});
    else
        m_model->setTextRegions(
            EditorRedactionStrokes::textRegions(m_fullRow ? m_fullRow->ocrLines : std::nullopt));
}

QCoro::Task<> ScreenshotEditorView::loadDisplayBase()
{
    QPointer<ScreenshotEditorView> self(this);
    // This counter belongs to the view's decodes and is separate from the one the patch overlay
    // keeps for its renders.
    const uint64_t generation = ++m_baseGeneration;
    // Without edited bytes, as after undoing back to the unedited picture, or with bytes that
    // cannot be decoded, the picture the editor was opened with is shown.
    const std::optional<QByteArray> bytes = m_model->baseImageData();
    const QImage fallback = m_inputs.baseImage;
    auto decoding = runDetached(TaskPriority::userInitiated, [bytes, fallback] {
        std::optional<QImage> image = bytes ? decodeEditorImage(*bytes) : std::nullopt;
        return image.value_or(fallback);
    });
    const QImage image = co_await decoding;
    // A newer base started its own decode: only the newest reaches the screen.
    if (!self || generation != m_baseGeneration)
        co_return;
    m_displayBase = image;
    if (AnnotationCanvas *shown = canvas())
        shown->setBasePicture(image);
    m_stage->setAspect(image.height() > 0 ? double(image.width()) / image.height() : 1);
    // Has to come before refreshCropBar, which takes the picture's size from the patch overlay.
    m_patches->setBaseImage(image);
    refreshCropBar();
    Q_EMIT displayBaseChanged();
}

std::optional<QImage> ScreenshotEditorView::decodeEditorImage(const QByteArray &bytes)
{
    // A picture far beyond any screen is refused rather than decoded into gigabytes.
    const std::optional<QSize> size = EditedBaseFile::pixelSize(bytes);
    // The limit is on the area, so 32768 by 8192 just passes. The product is computed in 64 bits
    // because 65536 by 65536 would overflow an int and could slip under the limit.
    if (!size || int64_t(size->width()) * size->height() > int64_t(16384) * 16384)
        return std::nullopt;
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Gives the bytes an image action should work on, from the first source that exists: the model's
// edited base, the original file, then the thumbnail. The result is empty when there is no path or
// the file cannot be opened.
QCoro::Task<std::optional<QByteArray>> ScreenshotEditorView::loadBaseImageData(QString caller)
{
    QPointer<ScreenshotEditorView> self(this);
    // The wait comes before the model is asked, because the load may be about to put the edited
    // base there; reading the original too early would work on a picture without the earlier
    // edits.
    if (m_editedBaseLoading) {
        co_await qCoro(this, &ScreenshotEditorView::editedBaseLoaded);
        if (!self)
            co_return std::nullopt;
    }
    if (m_model->baseImageData())
        co_return m_model->baseImageData();
    std::optional<QString> path = m_inputs.screenshot.originalPath;
    if (!path)
        path = m_inputs.screenshot.thumbnailPath;
    if (!path)
        co_return std::nullopt;
    auto reading = runDetached(TaskPriority::userInitiated, [path = *path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    });
    // From here on only locals and parameters are used, which live in the coroutine itself, so
    // this wait needs no test of the view.
    std::optional<QByteArray> bytes = co_await reading;
    if (!bytes)
        qCCritical(editorLog).noquote()
            << QStringLiteral("%1: failed to read source %2").arg(caller, privateArg(*path).marked());
    co_return bytes;
}

// ---- cancel --------------------------------------------------------------------------------------

ConfirmationDialog::Texts ScreenshotEditorView::discardChangesTexts(const QString &message)
{
    return ConfirmationDialog::Texts { tr("Discard Changes?"), message, tr("Discard Changes"), tr("Keep Editing") };
}

void ScreenshotEditorView::handleCancel()
{
    // Nothing to undo counts as nothing to lose, so the editor is left without a question.
    if (!m_model->canUndo()) {
        if (m_inputs.onCancel)
            m_inputs.onCancel();
        return;
    }
    // A second press while the question is open does not put another dialog on top.
    if (m_discardDialog)
        return;
    auto *dialog = new ConfirmationDialog(discardChangesTexts(QString()), this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ConfirmationDialog::destructiveChosen, this, [this] {
        if (m_inputs.onCancel)
            m_inputs.onCancel();
    });
    m_discardDialog = dialog;
    dialog->open();
}

void ScreenshotEditorView::showSaveFailed(const QString &message)
{
    // An empty message is replaced by a general sentence, so the alert never appears without an
    // explanation.
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Save Failed"),
        message.isEmpty() ? tr("The edited image could not be saved.") : message, QMessageBox::Ok, this);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_saveFailed = alert;
    alert->open();
}

} // namespace tessaly
