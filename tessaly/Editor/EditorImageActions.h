#pragma once

#include "Core/Clock.h"
#include "Drawing/Stroke.h"
#include "VisionTypes/OCRLine.h"
#include "VisionTypes/OCRResult.h"
#include "VisionTypes/SegmentedObject.h"
#include "tessaly/Editor/BackgroundAction.h"
#include "tessaly/Editor/EditorImageActionsMenu.h"
#include "tessaly/Editor/EditorTelemetry.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastKind.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

class AnnotationEditorModel;
class VisionEngine;

// What the editor's image actions record about one editing session; the save reads them. They
// only ever go from false to true, except isRestoringOriginal, which is true while a restore
// runs.
struct EditorSessionFlags {
    bool didRedactFacesThisSession = false;
    bool didChangeBackgroundThisSession = false;
    bool didBlurBackgroundThisSession = false;
    bool isRestoringOriginal = false;
};

// Everything the image actions take from the editor view that owns them. Callbacks run on the
// main thread; an empty optional callback means the view has no such thing.
struct EditorImageActionsContext {
    AnnotationEditorModel *model = nullptr;
    // The screenshot being edited (for Restore Original).
    QUuid screenshotID;
    // The bytes of the picture the edit currently applies to, or none; waits for the saved edited
    // base first. The label names the caller in the view's failure log line.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString label)> loadBaseImageData;
    // Waits for the saved edited base to finish loading (optional: nothing to wait for).
    std::function<QCoro::Task<>()> awaitEditedBaseLoad;
    // The view's one feedback line.
    std::function<void(const QString &message)> showFeedback;
    // The busy flag every image operation of the editor shares.
    std::function<bool()> isProcessing;
    std::function<void(bool)> setProcessing;
    // Whether a save runs (optional: never).
    std::function<bool()> isSaving;
    // Offers a picked subject to the chooser, or closes it (none).
    std::function<void(std::optional<SegmentedObject>)> setPendingSubject;
    // The recognised lines stored with the screenshot's library row: none while the row has not
    // been read, when there is no row, or when it has not been indexed (optional: never any).
    std::function<std::optional<std::vector<OCRLine>>()> storedLines;
    // Owned by the view, which reads them when it saves.
    EditorSessionFlags *session = nullptr;
    // Closes the editor without saving.
    std::function<void()> onCancel;
    // The library store's Restore Original (optional: the view has no store).
    std::function<QCoro::Task<ScreenshotStore::RestoreOriginalSummary>(QUuid id)> restoreOriginal;
    // The application's toast (optional).
    std::function<void(ToastKind kind)> showToast;
    EditorTrack track;
    Clock *clock = nullptr;
    VisionEngine *vision = nullptr;
};

// The editor's image actions: redacting all text, the text under a tap, faces or a picked
// subject; removing or blurring the background; Restore Original. Each detection runs under a
// time limit of 15 seconds on the context's clock; each run that adds redactions adds them as one
// undo step and records one "redaction_applied". Image actions share the view's busy flag: one
// started while another runs returns at once, silently. Main thread only.
//
// It reacts to the model itself: a redaction tap the model could not place
// (pendingTextRedactLocation) starts redactTextUnderTap, a subject-tool tap
// (pendingObjectRedactLocation) starts selectSubject, a missed tap shows its message, and a
// change of the strokes, of the base picture or of the tool to anything but objectRedact drops
// the pending subject.
class EditorImageActions : public QObject {
    Q_OBJECT
public:
    // The Gaussian radius, in pixels of the picture, of the background blur.
    static constexpr double backgroundBlurRadius = 12.0;
    // Cells along a picked subject's longer side.
    static constexpr int subjectGridSize = 96;

    explicit EditorImageActions(EditorImageActionsContext context, QObject *parent = nullptr);
    ~EditorImageActions() override;

    // ---- redaction (the palette and the canvas's taps) --------------------------------------
    QCoro::Task<> redactAllText();
    QCoro::Task<> redactTextUnderTap(QPointF point);
    QCoro::Task<> redactFaces();

    // ---- background and subjects ------------------------------------------------------------
    QCoro::Task<> performBackground(BackgroundAction action);
    QCoro::Task<> selectSubject(QPointF point);
    // The subject chooser's three answers.
    void dismissSubjectChooser();
    void cropToSubject(const SegmentedObject &subject);
    void redactSubject(const SegmentedObject &subject);

    // The tool palette's image-action callbacks, each starting its action; Restore Original
    // goes to `askToRestore` (the view's confirmation), whose confirm calls runRestoreOriginal().
    EditorImageActionsMenu::Actions paletteActions(std::function<void()> askToRestore);

    // ---- Restore Original --------------------------------------------------------------------
    // Whether restoring may start now: not while a save, an image action or another restore
    // runs (the restore would race the files they are about to write).
    bool canRestoreOriginalNow() const;
    // The confirmed restore: the store's answer as a toast, then the editor closes, whatever the
    // answer. False (nothing done) when canRestoreOriginalNow() is false.
    bool runRestoreOriginal();

Q_SIGNALS:
    // A session flag changed (the save reads them; the view may redraw).
    void sessionFlagsChanged();

private:
    // Another image operation or a restore runs: a new action returns at once, silently.
    bool isBusy() const;
    // The common start of an image action: false when busy.
    bool beginProcessing();
    void endProcessing();
    // The start every image action shares: the busy guard, then the picture's bytes. None when
    // another operation runs (nothing shown) or there is no picture ("Couldn't load image", the
    // busy flag cleared again); with bytes the flag stays set until the caller's endProcessing().
    QCoro::Task<std::optional<QByteArray>> startImageAction(QString label);
    // False, and the busy flag cleared, when the picture under the strokes changed (an undo or
    // redo of a crop or a background edit) since the running action read it: its result is then
    // dropped, since boxes found on one picture put on another could leave uncovered what they
    // were meant to redact.
    bool resultStillApplies();
    // The common start of the text actions, after the saved edited base has loaded: proceed is
    // false while busy; storedLines are the row's lines while they still describe the picture
    // (none after a crop or a background edit, or without a row).
    struct TextActionStart {
        bool proceed = false;
        std::optional<std::vector<OCRLine>> storedLines;
    };
    QCoro::Task<TextActionStart> startTextAction();
    // A text action past its shortcut: the picture recognised under the time limit, then `apply`
    // with the lines (possibly none); "Text detection timed out" when the limit passed first.
    QCoro::Task<> recogniseTextThen(QString label, std::function<void(const std::vector<OCRLine> &)> apply);
    // The detections under the time limit: none when it passed first.
    QCoro::Task<std::optional<OCRResult>> detectText(QByteArray bytes);
    QCoro::Task<std::optional<std::vector<Rect>>> detectFaces(QByteArray bytes);
    QCoro::Task<std::optional<std::optional<SegmentedObject>>> detectSubject(QByteArray bytes, QPointF point);
    QCoro::Task<> awaitEditedBase();
    // Adds the strokes as one step and records the event; nothing for no strokes.
    void addRedactions(std::vector<Stroke> strokes);
    void recordRedactionApplied(int64_t count);
    void tapOnRegions(QPointF point);
    void feedback(const QString &message);
    std::optional<std::vector<OCRLine>> storedLines() const;
    static QString missedTargetMessage();
    void installModelReactions();
    QCoro::Task<> restoreAndClose();
    void setRestoring(bool restoring);

    EditorImageActionsContext m_context;
    // The base generation the running image action read its picture under.
    int64_t m_startedOnGeneration = 0;
};

} // namespace tessaly
