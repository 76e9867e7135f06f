/*
 * Runs one top-level editor frame and swaps content roots inside it. A request enters at open(),
 * which raises the frame, asks before replacing its content, replaces it at once, or builds a new
 * frame. buildRoot() wires a root's view to the feed's callbacks and to the closing path, through
 * guarded pointers because those lambdas can run after the window or its owner is gone. A close by
 * the user meets windowShouldClose(), which asks first; a close by the code sets a one-shot pass
 * beforehand.
 */
#include "tessaly/Editor/ScreenshotEditorWindow.h"

#include "Drawing/AnnotationEditorModel.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Editor/ScreenshotEditorView.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

// ---- the discard question --------------------------------------------------------------------------

QString EditorDiscardConfirmation::swapMessage()
{
    return tr("Swapping screenshots will discard your current unsaved edits.");
}

ConfirmationDialog::Texts EditorDiscardConfirmation::texts(const EditorDiscardAction &request) const
{
    return ScreenshotEditorView::discardChangesTexts(
        request.kind == EditorDiscardAction::Kind::replacement ? swapMessage() : QString());
}

void EditorDiscardConfirmation::chooseDestructive(const EditorDiscardAction &request)
{
    // Cleared before the action runs, since that action closes the window or replaces the content
    // this confirmation belongs to.
    clearIfPending(request);
    if (request.kind == EditorDiscardAction::Kind::close) {
        if (m_onClose)
            m_onClose();
    } else if (request.perform) {
        request.perform();
    }
}

void EditorDiscardConfirmation::chooseCancel(const EditorDiscardAction &request)
{
    clearIfPending(request);
}

void EditorDiscardConfirmation::dismissedOtherwise(const EditorDiscardAction &request)
{
    clearIfPending(request);
}

EditorCloseCoordinator::EditorCloseCoordinator(QWidget *window, std::function<void()> onDiscardClose)
    : m_discard(window, std::move(onDiscardClose))
    , m_seal(window)
{
}

bool EditorCloseCoordinator::windowShouldClose()
{
    // The pass is used up here: after setAllowNextClose(true) the first call returns true and
    // resets it, and a second call returns false and asks.
    if (m_allowNextClose) {
        m_allowNextClose = false;
        return true;
    }
    EditorDiscardAction action;
    action.kind = EditorDiscardAction::Kind::close;
    m_discard.setPending(action);
    return false;
}

// ---- the root and the frame --------------------------------------------------------------------------

// The window's content: the editor view and the two confirmations of this content.
class EditorWindowRoot : public QWidget {
public:
    EditorWindowRoot(QWidget *window, std::function<void()> onDiscardClose)
        : coordinator(window, std::move(onDiscardClose))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }
    void setView(ScreenshotEditorView *shown)
    {
        view = shown;
        layout()->addWidget(shown);
    }

    // Held by value, so a pending question or seal ends together with the content it concerns.
    EditorCloseCoordinator coordinator;
    ScreenshotEditorView *view = nullptr;
};

struct ScreenshotEditorWindow::Frame : QWidget {
    Frame(QSettings &settings)
        : settings(settings)
    {
        // close() must leave the frame alive, because closeOwnWindow() and closeEditorWindow()
        // still touch it afterwards and schedule its deletion themselves.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(ScreenshotEditorWindow::tr("Edit Screenshot"));
        setMinimumSize(480, 480);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }
    void setRoot(EditorWindowRoot *next)
    {
        // A confirmed replacement runs from the old root's own confirmation, so deleting the root
        // here would destroy objects still on the call stack. It is hidden at once and deleted
        // when control returns to the event loop.
        if (root) {
            layout()->removeWidget(root);
            root->hide();
            root->deleteLater();
        }
        root = next;
        layout()->addWidget(next);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (root && !root->coordinator.windowShouldClose()) {
            event->ignore();
            return;
        }
        // Geometry is stored only for a close that goes through, so a refused one leaves the saved
        // value as it was.
        settings.setValue(QLatin1String(ScreenshotEditorWindow::geometryKey), saveGeometry());
        event->accept();
    }

    QSettings &settings;
    QPointer<EditorWindowRoot> root;
};

// ---- the window ----------------------------------------------------------------------------------

ScreenshotEditorWindow::ScreenshotEditorWindow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

ScreenshotEditorWindow::~ScreenshotEditorWindow()
{
    delete m_window.data();
}

QWidget *ScreenshotEditorWindow::window() const
{
    return m_window;
}

ScreenshotEditorView *ScreenshotEditorWindow::view() const
{
    return m_root ? m_root->view : nullptr;
}

AnnotationEditorModel *ScreenshotEditorWindow::model() const
{
    return m_model;
}

EditorCloseCoordinator *ScreenshotEditorWindow::coordinator() const
{
    return m_root ? &m_root->coordinator : nullptr;
}

void ScreenshotEditorWindow::open(
    const Screenshot &screenshot, const QImage &base, FeedEditorCallbacks callbacks)
{
    if (m_window && m_window->isVisible()) {
        if (m_shotID == screenshot.id()) {
            // The running edit wins: the passed image and callbacks are dropped and the existing
            // content keeps its own.
            bringForward();
            return;
        }
        if (m_model && m_model->canUndo()) {
            if (!m_root)
                return;
            // The question may be answered long after this call returns, so the action copies the
            // screenshot, image and callbacks and checks both the owner and the window again
            // before it acts.
            QPointer<ScreenshotEditorWindow> self(this);
            EditorDiscardAction action;
            action.kind = EditorDiscardAction::Kind::replacement;
            action.perform = [self, screenshot, base, callbacks] {
                if (self && self->m_window)
                    self->replaceContent(screenshot, base, callbacks);
            };
            m_root->coordinator.discard().setPending(action);
            return;
        }
        replaceContent(screenshot, base, std::move(callbacks));
        return;
    }
    createWindow(screenshot, base, std::move(callbacks));
}

bool ScreenshotEditorWindow::presentSeal(PendingSealConfirmation seal)
{
    if (!m_window || !m_root)
        return false;
    m_root->coordinator.seal().setPending(std::move(seal));
    return true;
}

EditorWindowRoot *ScreenshotEditorWindow::buildRoot(
    const Screenshot &shot, const QImage &base, FeedEditorCallbacks callbacks)
{
    QPointer<ScreenshotEditorWindow> self(this);
    // Captured now, so m_window must already point to the frame this content goes into. Comparing
    // it with m_window later shows whether that frame is still the current one.
    QPointer<QWidget> frame = m_window;
    auto *root = new EditorWindowRoot(m_window, [self, frame] {
        if (self)
            self->closeOwnWindow(frame);
    });
    QPointer<EditorWindowRoot> rootRef(root);
    // Each content closes the window it belongs to, never a newer one.
    const auto closeEditor = [self, frame, rootRef] {
        if (rootRef)
            rootRef->coordinator.setAllowNextClose(true);
        if (self)
            self->closeOwnWindow(frame);
    };
    ScreenshotEditorView::Inputs inputs;
    inputs.screenshot = shot;
    inputs.baseImage = base;
    inputs.store = m_deps.store;
    inputs.clock = m_deps.clock;
    inputs.settings = m_deps.editorSettings;
    inputs.track = m_deps.track;
    inputs.vision = m_deps.vision;
    inputs.onModelCreated = [self](AnnotationEditorModel &model) {
        if (self)
            self->m_model = &model;
    };
    inputs.onSave = [callbacks, closeEditor](std::vector<Stroke> strokes, bool sealConfirmed,
                        std::optional<QString> stagedBase, ScreenshotEditorView::SaveCompletion completion) {
        if (!callbacks.onSave) {
            completion(false);
            return;
        }
        // The feed ends a save through one of these two. abandon reports failure and leaves the
        // window open; finish reports success while the view still exists, then closes, then tells
        // the feed.
        const std::function<void()> abandon = [completion] { completion(false); };
        const std::function<void()> finish = [completion, closeEditor, done = callbacks.onSaveFinished] {
            completion(true);
            closeEditor();
            if (done)
                done();
        };
        callbacks.onSave(std::move(strokes), sealConfirmed, std::move(stagedBase), abandon, finish);
    };
    inputs.onCancel = closeEditor;
    inputs.onCropBaked = callbacks.onCropBaked;
    inputs.requestSealConfirmation
        = [rootRef](bool isParticipant, std::function<void()> onConfirm, std::function<void()> onCancel) {
              // The content can be gone by the time a seal is requested. Answering with a cancel
              // keeps the requester from waiting for a choice that can no longer be made.
              if (!rootRef) {
                  if (onCancel)
                      onCancel();
                  return;
              }
              PendingSealConfirmation seal;
              seal.kind = SealConfirmationKind::save;
              seal.isParticipant = isParticipant;
              seal.onConfirm = std::move(onConfirm);
              seal.onCancel = std::move(onCancel);
              rootRef->coordinator.seal().setPending(std::move(seal));
          };
    root->setView(new ScreenshotEditorView(std::move(inputs), root));
    return root;
}

void ScreenshotEditorWindow::createWindow(
    const Screenshot &shot, const QImage &base, FeedEditorCallbacks callbacks)
{
    // A window left hidden is closed, not dropped: its content (and any question it holds) goes too.
    if (m_window) {
        QPointer<QWidget> old = m_window;
        m_window = nullptr;
        m_root = nullptr;
        old->deleteLater();
    }
    QSettings &settings = m_deps.settings ? *m_deps.settings : AppSettings::shared().defaults();
    auto *frame = new Frame(settings);
    // Must come before buildRoot(), which copies m_window into the close lambdas; with a null
    // frame closeOwnWindow() would return without closing anything.
    m_window = frame;
    EditorWindowRoot *root = buildRoot(shot, base, std::move(callbacks));
    frame->setRoot(root);
    m_root = root;
    m_shotID = shot.id();
    const QByteArray geometry = settings.value(QLatin1String(geometryKey)).toByteArray();
    // First use, or a saved value Qt rejects, gives 900 by 700 centred on the screen under the
    // cursor, or else on the primary screen. On a 1920 by 1080 area at the origin the centres are
    // (959, 539) and (449, 349), so the frame moves to (510, 190).
    if (geometry.isEmpty() || !frame->restoreGeometry(geometry)) {
        frame->resize(900, 700);
        if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())
                ? QGuiApplication::screenAt(QCursor::pos())
                : QGuiApplication::primaryScreen())
            frame->move(screen->availableGeometry().center() - frame->rect().center());
    }
    if (m_deps.trackWindow)
        m_deps.trackWindow(frame);
    bringForward();
}

void ScreenshotEditorWindow::replaceContent(
    const Screenshot &shot, const QImage &base, FeedEditorCallbacks callbacks)
{
    // Callers must have checked m_window, as the frame is dereferenced below. The cast holds
    // because createWindow() is the one place that fills it, with a Frame.
    auto *frame = static_cast<Frame *>(m_window.data());
    EditorWindowRoot *root = buildRoot(shot, base, std::move(callbacks));
    frame->setRoot(root);
    m_root = root;
    m_shotID = shot.id();
    // The model slot keeps the old model until the new view reports its own (done while building).
    bringForward();
}

void ScreenshotEditorWindow::bringForward()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ScreenshotEditorWindow::closeOwnWindow(QWidget *frame)
{
    if (!frame)
        return;
    if (frame != m_window) {
        // An older window's content: it closes its own window and leaves the current one alone.
        if (auto *own = dynamic_cast<Frame *>(frame); own && own->root)
            own->root->coordinator.setAllowNextClose(true);
        frame->close();
        frame->deleteLater();
        return;
    }
    closeEditorWindow();
}

void ScreenshotEditorWindow::closeEditorWindow()
{
    // The pass goes in while m_root is still set; without it close() would be refused and the
    // discard question raised during a close already decided.
    if (m_root)
        m_root->coordinator.setAllowNextClose(true);
    // The slots are emptied before close() runs, so code reached from it already sees no editor.
    // The frame's own root pointer is separate from m_root, so closeEvent() can still find the
    // pass.
    QPointer<QWidget> window = m_window;
    m_window = nullptr;
    m_root = nullptr;
    m_shotID.reset();
    m_model = nullptr;
    if (window) {
        window->close();
        // Later: the content that asked for the close may still be on the stack.
        window->deleteLater();
    }
}

} // namespace tessaly
