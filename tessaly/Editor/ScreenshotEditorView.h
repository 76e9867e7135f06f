#pragma once

#include "Drawing/Stroke.h"
#include "VisionTypes/OCRResult.h"
#include "VisionTypes/Screenshot.h"
#include "VisionTypes/SegmentedObject.h"
#include "tessaly/Editor/EditorImageActions.h"
#include "tessaly/Editor/EditorTelemetry.h"
#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;
class QSettings;
class QStackedWidget;

namespace tessaly {

class AnnotationCanvas;
class AnnotationEditorModel;
class Clock;
class CropSizeControls;
class EditorCanvasStage;
class EditorHistoryButtons;
class EditorKeyboardCommands;
class EditorToolPalette;
class EditorZoomContainer;
class RedactionPatchOverlay;
class ScreenshotStore;
class VisionEngine;
struct AnnotationTextRegion;
struct PendingCrop;

// The annotation editor of one screenshot: the picture under its canvas in the zoom container,
// the top bar (Cancel, undo and redo, Done or a busy indicator) and the bottom bar (the tool
// palette with the feedback line, the crop bar, or the subject chooser). It loads the edited
// base and the stored recognised text, crops, and on Done stages the edited base and hands the
// strokes to `onSave`. It never closes its window: `onCancel` and the receiver of `onSave` do.
// Main thread; every dialog is window-modal and answered through signals (no nested loop).
class ScreenshotEditorView : public QWidget {
    Q_OBJECT
public:
    // Called by the save receiver when its attempt is over: `saved` true once the strokes (and a
    // staged base) are in the library, false when the save failed or was given up.
    using SaveCompletion = std::function<void(bool saved)>;
    struct Inputs {
        Screenshot screenshot;
        QImage baseImage;
        // The strokes, whether the user agreed to seal a shared screenshot, the staged edited base
        // (a hidden file beside the original that goes in place with the strokes) and the completion.
        std::function<void(std::vector<Stroke>, bool sealConfirmed, std::optional<QString> stagedBase,
            SaveCompletion completion)>
            onSave;
        std::function<void()> onCancel;
        // The pixel size of the picture the strokes lie on after a saved crop or base change.
        std::function<void(int64_t width, int64_t height)> onCropBaked;
        std::function<void(AnnotationEditorModel &)> onModelCreated;
        std::function<void(
            bool isParticipant, std::function<void()> onConfirm, std::function<void()> onCancel)>
            requestSealConfirmation;
        QPointer<ScreenshotStore> store;
        Clock *clock = nullptr; // Clock::system() when null
        QSettings *settings = nullptr; // the app's settings when null
        EditorTrack track; // defaultEditorTrack() when unset
        // What the image actions (redactions, background, subjects) run on; without it the
        // palette offers none of them.
        VisionEngine *vision = nullptr;
        // The application's toast (Restore Original's outcome); ToastHUD when unset.
        std::function<void(ToastKind)> showToast;
    };
    enum class BarMode { textEntry, crop, subjectSelection, normal };

    static constexpr std::chrono::milliseconds feedbackDuration { 2500 };

    explicit ScreenshotEditorView(Inputs inputs, QWidget *parent = nullptr);
    ~ScreenshotEditorView() override;

    AnnotationEditorModel &model() const { return *m_model; }
    const Screenshot &screenshot() const { return m_inputs.screenshot; }
    BarMode barMode() const;
    bool isProcessing() const { return m_isProcessing; }
    bool isSaving() const { return m_isSaving; }
    bool isLoadingEditedBase() const { return m_editedBaseLoading; }
    const std::optional<QString> &backgroundFeedback() const { return m_backgroundFeedback; }
    // Shows a short message in the feedback line for feedbackDuration.
    void showFeedback(const QString &message);
    const QImage &displayBase() const { return m_displayBase; }
    const std::optional<Screenshot> &fullScreenshotRow() const { return m_fullRow; }
    bool didCropThisSession() const { return m_didCropThisSession; }
    QUuid editID() const { return m_editID; }

    // The bytes of the picture the edit applies to (after the edited base's load), or nothing.
    QCoro::Task<std::optional<QByteArray>> loadBaseImageData(QString caller);
    static std::optional<QImage> decodeEditorImage(const QByteArray &bytes);

    // ---- the bars ------------------------------------------------------------------------------
    void handleCancel();
    // "Discard Changes?" with the message given, answered "Discard Changes" or "Keep Editing";
    // the window asks the same question when it is closed or switched.
    static ConfirmationDialog::Texts discardChangesTexts(const QString &message);
    QCoro::Task<> finishEditing();
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *doneButton() const { return m_done; }
    QWidget *busyIndicator() const { return m_busy; }
    QLabel *feedbackLine() const { return m_feedback; }
    EditorToolPalette *palette() const { return m_palette; }
    EditorHistoryButtons *historyButtons() const { return m_history; }
    AnnotationCanvas *canvas() const;
    EditorZoomContainer *zoomContainer() const { return m_zoom; }
    QWidget *cropBar() const { return m_cropBar; }
    CropSizeControls *cropSizeControls() const { return m_cropSize; }
    QWidget *subjectChooser() const { return m_subjectChooser; }
    ConfirmationDialog *discardConfirmation() const;
    QMessageBox *saveFailedAlert() const;

    // ---- crop ----------------------------------------------------------------------------------
    static QSize cropPixelSize(const PendingCrop &crop, const QSize &image);
    void applyCropSize(int64_t width, int64_t height, const QSize &image);
    QCoro::Task<bool> bakeCrop(PendingCrop crop);
    void confirmCrop();
    static std::vector<Stroke> cropRedactionStrokes(const std::vector<Stroke> &strokes, double imageWidth,
        double imageHeight, const StrokePoint &topLeft, const StrokePoint &bottomRight);

    // ---- eyedropper ----------------------------------------------------------------------------
    void sampleColor(std::optional<QPointF> point);
    static std::optional<CodableColor> pixelColor(const QImage &image, int x, int y);

    // ---- save ----------------------------------------------------------------------------------
    QString savedToolNames() const;
    // The name "edit_saved" gives a stroke's tool; nothing for tools it does not name.
    static std::optional<QString> savedToolName(Stroke::Tool tool);

    // ---- image actions -------------------------------------------------------------------------
    // None without a vision engine.
    EditorImageActions *imageActions() const { return m_imageActions.get(); }
    const std::optional<SegmentedObject> &pendingSubject() const { return m_pendingSubject; }
    void setPendingSubject(std::optional<SegmentedObject> subject);
    const EditorSessionFlags &sessionFlags() const { return m_session; }
    bool canShowRestoreOriginal() const { return m_canShowRestoreOriginal; }
    // "Restore Original?", window-modal; its destructive answer runs the restore.
    void askToRestoreOriginal();
    ConfirmationDialog *restoreConfirmation() const;
    QPushButton *subjectCancelButton() const { return m_subjectCancel; }
    QPushButton *subjectRedactButton() const { return m_subjectRedact; }
    QPushButton *subjectCropButton() const { return m_subjectCrop; }
    void setProcessing(bool processing);

Q_SIGNALS:
    void barModeChanged();
    void processingChanged(bool processing);
    void feedbackChanged();
    void displayBaseChanged();
    void saveStateChanged();
    void editedBaseLoaded();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCanvas();
    QWidget *buildTopBar();
    QWidget *buildBottomBar();
    QWidget *buildCropBar();
    QWidget *buildSubjectChooser();
    void makeImageActions();
    EditorImageActionsContext imageActionsContext();
    QCoro::Task<> awaitEditedBaseLoad();
    QCoro::Task<> checkRestoreOffered();
    void connectModel();
    void refreshBars();
    void refreshCropBar();
    void placeFeedback();
    QCoro::Task<> appearanceTask();
    QCoro::Task<> readStoredRow();
    QCoro::Task<> loadDisplayBase();
    void applyTextRegions();
    void expireFeedback(const QString &message);
    void showSaveFailed(const QString &message);
    QCoro::Task<> saveEdits();
    void commitSave(std::optional<QString> stagedBase, std::optional<QSize> stagedSize);
    void trackEditSaved();
    void resetSaveState();
    void confirmSealAndSave();
    void saveFinished(bool saved, std::optional<QSize> stagedSize);
    static QCoro::Task<> revertEditedBase(QPointer<ScreenshotStore> store, Screenshot screenshot,
        std::function<void(int64_t, int64_t)> onCropBaked);

    Inputs m_inputs;
    Clock &m_clock;
    QSettings &m_settings;
    std::unique_ptr<AnnotationEditorModel> m_model;
    bool m_isProcessing = false;
    bool m_isSaving = false;
    bool m_sealConfirmedForSession = false;
    // Redacted faces, changed or blurred background, a running restore: the image actions write them.
    EditorSessionFlags m_session;
    bool m_didCropThisSession = false;
    bool m_canShowRestoreOriginal = false;
    std::optional<SegmentedObject> m_pendingSubject;
    // The edited base was read when the editor opened: only then does a model without base
    // bytes at Done mean the user removed it (Clear all, undo), not a failed read.
    bool m_loadedEditedBase = false;
    bool m_editedBaseLoading = false;
    QUuid m_editID = QUuid::createUuid();
    std::set<QString> m_bakedToolNames;
    std::optional<QString> m_backgroundFeedback;
    std::optional<Screenshot> m_fullRow;
    QImage m_displayBase;
    uint64_t m_rowGeneration = 0;
    uint64_t m_baseGeneration = 0;
    uint64_t m_feedbackGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    EditorZoomContainer *m_zoom = nullptr;
    EditorCanvasStage *m_stage = nullptr;
    RedactionPatchOverlay *m_patches = nullptr;
    EditorKeyboardCommands *m_keys = nullptr;
    EditorHistoryButtons *m_history = nullptr;
    EditorToolPalette *m_palette = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_done = nullptr;
    QWidget *m_busy = nullptr;
    QLabel *m_feedback = nullptr;
    QStackedWidget *m_bottom = nullptr;
    QWidget *m_paletteArea = nullptr;
    QWidget *m_cropBar = nullptr;
    CropSizeControls *m_cropSize = nullptr;
    QWidget *m_subjectChooser = nullptr;
    QPushButton *m_subjectCancel = nullptr;
    QPushButton *m_subjectRedact = nullptr;
    QPushButton *m_subjectCrop = nullptr;
    std::unique_ptr<EditorImageActions> m_imageActions;
    QPointer<ConfirmationDialog> m_restoreDialog;
    QPointer<ConfirmationDialog> m_discardDialog;
    QPointer<QMessageBox> m_saveFailed;
};

} // namespace tessaly
