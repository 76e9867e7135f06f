// The image actions' common machinery (busy guard, picture bytes, time limit, the event of a
// redaction run, the model's reactions) and the redaction actions. Background, subject and
// restore are in EditorImageActionsSubject.cpp.

#include "tessaly/Editor/EditorImageActions.h"

#include "Drawing/AnnotationEditorModel.h"
#include "Intelligence/VisionEngine.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/AnalyticsEvent.h"
#include "tessaly/Editor/EditorRedactionStrokes.h"
#include "tessaly/Editor/VisionTimeoutResumer.h"

#include <QPointer>

namespace tessaly {

// The asserted entries are used later without a check, and Q_ASSERT vanishes in release builds, so
// the owner must supply them. The other callbacks are tested where they are called.
EditorImageActions::EditorImageActions(EditorImageActionsContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
{
    Q_ASSERT(m_context.model && m_context.session && m_context.clock && m_context.vision);
    Q_ASSERT(m_context.loadBaseImageData && m_context.isProcessing && m_context.setProcessing);
    Q_ASSERT(m_context.setPendingSubject);
    installModelReactions();
}

EditorImageActions::~EditorImageActions() = default;

// ---- shared machinery ----------------------------------------------------------------------

bool EditorImageActions::isBusy() const
{
    // A running restore counts too: whatever an action added would be thrown away with the edit.
    return m_context.isProcessing() || m_context.session->isRestoringOriginal;
}

// Nothing suspends between the test and the set, so on the main thread two actions cannot both
// take the flag. Each true result must be paired with one release, through endProcessing() or a
// failing resultStillApplies().
bool EditorImageActions::beginProcessing()
{
    if (isBusy())
        return false;
    m_context.setProcessing(true);
    return true;
}

void EditorImageActions::endProcessing()
{
    m_context.setProcessing(false);
}

void EditorImageActions::feedback(const QString &message)
{
    if (m_context.showFeedback)
        m_context.showFeedback(message);
}

// A view without the callback and a row without lines look alike to the callers: both give none.
std::optional<std::vector<OCRLine>> EditorImageActions::storedLines() const
{
    return m_context.storedLines ? m_context.storedLines() : std::nullopt;
}

QString EditorImageActions::missedTargetMessage()
{
    return tr("Nothing detected there — try clicking right on it");
}

QCoro::Task<std::optional<QByteArray>> EditorImageActions::startImageAction(QString label)
{
    if (!beginProcessing())
        co_return std::nullopt;
    // The object can be destroyed while the load is suspended. The pointer lives in the coroutine
    // frame and turns null then, so it must be tested before any member is touched.
    QPointer<EditorImageActions> self(this);
    // Every task is bound before it is awaited: GCC 12 destroys owning temporaries of a co_await
    // expression twice.
    QCoro::Task<std::optional<QByteArray>> loading = m_context.loadBaseImageData(std::move(label));
    std::optional<QByteArray> bytes = co_await loading;
    if (!self)
        co_return std::nullopt;
    if (!bytes) {
        feedback(tr("Couldn't load image"));
        endProcessing();
    }
    // One member is enough for this number, because the shared busy flag lets one image action run
    // at a time. On the failure path it is written too, but the callers stop on none before
    // comparing it.
    m_startedOnGeneration = m_context.model->baseGeneration();
    co_return bytes;
}

// This is a test with a side effect: on a mismatch it also ends the action, so callers simply
// return. Bytes read under generation 3 and a result arriving at generation 4 give false. Callers
// test their QPointer first, since this reads members.
bool EditorImageActions::resultStillApplies()
{
    if (m_context.model->baseGeneration() == m_startedOnGeneration)
        return true;
    endProcessing();
    return false;
}

QCoro::Task<> EditorImageActions::awaitEditedBase()
{
    if (!m_context.awaitEditedBaseLoad)
        co_return;
    QCoro::Task<> loading = m_context.awaitEditedBaseLoad();
    co_await loading;
}

QCoro::Task<std::optional<OCRResult>> EditorImageActions::detectText(QByteArray bytes)
{
    QCoro::Task<std::optional<OCRResult>> racing = VisionTimeoutResumer<OCRResult>::race(
        *m_context.clock, this, m_context.vision->recognizeText(std::move(bytes)));
    co_return co_await racing;
}

QCoro::Task<std::optional<std::vector<Rect>>> EditorImageActions::detectFaces(QByteArray bytes)
{
    QCoro::Task<std::optional<std::vector<Rect>>> racing = VisionTimeoutResumer<std::vector<Rect>>::race(
        *m_context.clock, this, m_context.vision->detectFaces(std::move(bytes)));
    co_return co_await racing;
}

// The two levels of optional carry different answers: an empty outer one means the time limit
// passed, an empty inner one means the detection finished without a subject under the point.
QCoro::Task<std::optional<std::optional<SegmentedObject>>> EditorImageActions::detectSubject(
    QByteArray bytes, QPointF point)
{
    QCoro::Task<std::optional<std::optional<SegmentedObject>>> racing
        = VisionTimeoutResumer<std::optional<SegmentedObject>>::race(*m_context.clock, this,
            m_context.vision->segmentObject(std::move(bytes), point, subjectGridSize));
    co_return co_await racing;
}

// Text, face and subject redactions all report through here with the same tool name, and the count
// leaves only as a bucket. A zero count sends nothing.
void EditorImageActions::recordRedactionApplied(int64_t count)
{
    if (!m_context.track || count <= 0)
        return;
    m_context.track(QString::fromLatin1(AnalyticsEvent::Name::redactionApplied),
        { { QStringLiteral("tool"), QStringLiteral("redact") },
            { QStringLiteral("count_bucket"), AnalyticsBucket::smallCount(count) } });
}

void EditorImageActions::addRedactions(std::vector<Stroke> strokes)
{
    if (strokes.empty())
        return;
    // Counted before the move, because a moved-from vector has no dependable size.
    const auto count = int64_t(strokes.size());
    m_context.model->addStrokes(std::move(strokes));
    recordRedactionApplied(count);
}

// Each pending location works as a one-shot request: read it, clear it, then queue the action. The
// connections and the queued calls use this object as their context, so Qt drops them when it is
// destroyed.
void EditorImageActions::installModelReactions()
{
    AnnotationEditorModel *model = m_context.model;
    // The taps start their actions from the event loop, not inside the model's notification.
    connect(model, &AnnotationEditorModel::pendingTextRedactLocationChanged, this, [this, model] {
        const std::optional<QPointF> point = model->pendingTextRedactLocation();
        if (!point)
            return;
        // Cleared before the action starts, so the request is not handled twice. If clearing
        // notifies again, the nested call finds no point and returns above. The point travels on
        // as a copy, since the local is gone when the event loop runs the action.
        model->setPendingTextRedactLocation(std::nullopt);
        QMetaObject::invokeMethod(
            this, [this, p = *point] { redactTextUnderTap(p); }, Qt::QueuedConnection);
    });
    connect(model, &AnnotationEditorModel::pendingObjectRedactLocationChanged, this, [this, model] {
        const std::optional<QPointF> point = model->pendingObjectRedactLocation();
        if (!point)
            return;
        model->setPendingObjectRedactLocation(std::nullopt);
        QMetaObject::invokeMethod(
            this, [this, p = *point] { selectSubject(p); }, Qt::QueuedConnection);
    });
    connect(model, &AnnotationEditorModel::didMissRedactTargetChanged, this, [this, model] {
        if (!model->didMissRedactTarget())
            return;
        // Back to false first, so the next missed tap reports again.
        model->setDidMissRedactTarget(false);
        feedback(missedTargetMessage());
    });
    const auto dropSubject = [this] { m_context.setPendingSubject(std::nullopt); };
    connect(model, &AnnotationEditorModel::strokesChanged, this, dropSubject);
    connect(model, &AnnotationEditorModel::baseImageDataChanged, this, dropSubject);
    // Switching to objectRedact keeps a pending subject, as the chooser belongs to that tool.
    connect(model, &AnnotationEditorModel::toolChanged, this, [model, dropSubject] {
        if (model->tool() != Stroke::Tool::objectRedact)
            dropSubject();
    });
}

// ---- redaction -----------------------------------------------------------------------------

QCoro::Task<> EditorImageActions::recogniseTextThen(
    QString label, std::function<void(const std::vector<OCRLine> &)> apply)
{
    // `apply` may capture a bare `this`: it runs only after the pointer test below, without
    // suspending, and before endProcessing(), so the picture cannot be swapped by another image
    // action meanwhile.
    QPointer<EditorImageActions> self(this);
    QCoro::Task<std::optional<QByteArray>> starting = startImageAction(std::move(label));
    const std::optional<QByteArray> bytes = co_await starting;
    if (!self || !bytes)
        co_return;
    QCoro::Task<std::optional<OCRResult>> detecting = detectText(*bytes);
    const std::optional<OCRResult> text = co_await detecting;
    // The order matters: the pointer test must short-circuit before resultStillApplies() reads the
    // object. A stale result is dropped without a message, and the busy flag is already cleared by
    // then.
    if (!self || !resultStillApplies())
        co_return;
    if (text)
        apply(text->lines);
    else
        feedback(tr("Text detection timed out"));
    endProcessing();
}

// Tests the busy state but does not take the flag. Recognition takes it later through
// startImageAction(), which would see the editor as busy and give up if it were already set here.
QCoro::Task<EditorImageActions::TextActionStart> EditorImageActions::startTextAction()
{
    if (isBusy())
        co_return TextActionStart {};
    QPointer<EditorImageActions> self(this);
    co_await awaitEditedBase();
    // A destroyed object is reported as proceed = false. The callers keep no QPointer of their own
    // and rely on this to avoid touching members afterwards.
    if (!self)
        co_return TextActionStart {};
    // The lines the library recognised belong to the unedited picture only.
    const bool unedited = !m_context.model->baseImageData();
    // After a crop the model holds base image data, so `unedited` is false and the result is {
    // true, none }, which sends the caller on to recognition.
    co_return TextActionStart { true, unedited ? storedLines() : std::nullopt };
}

QCoro::Task<> EditorImageActions::redactAllText()
{
    QCoro::Task<TextActionStart> starting = startTextAction();
    const TextActionStart start = co_await starting;
    if (!start.proceed)
        co_return;
    // Stored lines are instant, whatever their number.
    if (start.storedLines) {
        // A stored but empty list also ends here, without running recognition;
        // redactTextUnderTap() treats that case differently.
        addRedactions(
            EditorRedactionStrokes::textRedactionStrokes(*start.storedLines, m_context.model->redactStyle()));
        co_return;
    }
    std::function<void(const std::vector<OCRLine> &)> redactLines
        = [this](const std::vector<OCRLine> &lines) {
              // Without lines the regions already in the model are left alone.
              if (lines.empty())
                  return;
              AnnotationEditorModel &model = *m_context.model;
              model.setTextRegions(EditorRedactionStrokes::textRegions(lines));
              addRedactions(EditorRedactionStrokes::textRedactionStrokes(lines, model.redactStyle()));
          };
    QCoro::Task<> recognising = recogniseTextThen(QStringLiteral("redactAllText"), std::move(redactLines));
    co_await recognising;
}

// The model's redactText() does the redacting and tells whether it hit something, so a hit needs
// just the event, with a count of 1, and not addRedactions().
void EditorImageActions::tapOnRegions(QPointF point)
{
    if (m_context.model->redactText(point))
        recordRedactionApplied(1);
    else
        feedback(missedTargetMessage());
}

QCoro::Task<> EditorImageActions::redactTextUnderTap(QPointF point)
{
    QCoro::Task<TextActionStart> starting = startTextAction();
    const TextActionStart start = co_await starting;
    if (!start.proceed)
        co_return;
    // Both tests are needed: an empty stored list falls through to a fresh recognition, so the tap
    // gets a second chance before it counts as missed.
    if (start.storedLines && !start.storedLines->empty()) {
        m_context.model->setTextRegions(EditorRedactionStrokes::textRegions(start.storedLines));
        tapOnRegions(point);
        co_return;
    }
    std::function<void(const std::vector<OCRLine> &)> redactUnderTap
        = [this, point](const std::vector<OCRLine> &lines) {
              if (lines.empty()) {
                  feedback(missedTargetMessage());
                  return;
              }
              // The regions go in first, because redactText() is handed nothing but the point.
              m_context.model->setTextRegions(EditorRedactionStrokes::textRegions(lines));
              tapOnRegions(point);
          };
    QCoro::Task<> recognising
        = recogniseTextThen(QStringLiteral("redactTextUnderTap"), std::move(redactUnderTap));
    co_await recognising;
}

QCoro::Task<> EditorImageActions::redactFaces()
{
    QPointer<EditorImageActions> self(this);
    QCoro::Task<std::optional<QByteArray>> starting = startImageAction(QStringLiteral("redactFaces"));
    const std::optional<QByteArray> bytes = co_await starting;
    if (!self || !bytes)
        co_return;
    QCoro::Task<std::optional<std::vector<Rect>>> detecting = detectFaces(*bytes);
    const std::optional<std::vector<Rect>> faces = co_await detecting;
    if (!self || !resultStillApplies())
        co_return;
    // None and an empty list are separate answers: the first is the time limit, the second a
    // finished detection without faces. All three branches meet at the single endProcessing()
    // below.
    if (!faces) {
        feedback(tr("Face detection timed out"));
    } else if (faces->empty()) {
        feedback(tr("No faces detected"));
    } else {
        AnnotationEditorModel &model = *m_context.model;
        std::vector<Stroke> strokes
            = EditorRedactionStrokes::faceRedactionStrokes(*faces, model.redactStyle());
        const auto count = int64_t(strokes.size());
        model.addStrokes(std::move(strokes));
        // Set before the signal, so that a listener reading the flags sees the new value.
        m_context.session->didRedactFacesThisSession = true;
        Q_EMIT sessionFlagsChanged();
        recordRedactionApplied(count);
    }
    endProcessing();
}

} // namespace tessaly
