#pragma once

#include "tessaly/Editor/EditorTelemetry.h"
#include "tessaly/Feed/FeedEditorWindow.h"
#include "tessaly/UIKit/ConfirmationBinding.h"
#include "tessaly/UIKit/SealConfirmation.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QSettings;

namespace tessaly {

class AnnotationEditorModel;
class Clock;
class EditorWindowRoot;
class ScreenshotEditorView;
class ScreenshotStore;
class VisionEngine;

// What a confirmed discard does: close the editor, or switch it to another screenshot.
struct EditorDiscardAction {
    enum class Kind { close, replacement };
    QUuid id = QUuid::createUuid();
    Kind kind = Kind::close;
    std::function<void()> perform; // the switch, for a replacement
};

// "Discard Changes?" over a pending discard: "Discard Changes" runs it, "Keep Editing" or a
// dismissal drops it. A swap says what it discards; a close shows the title alone.
class EditorDiscardConfirmation final : public ConfirmationBinding<EditorDiscardAction> {
    Q_DECLARE_TR_FUNCTIONS(EditorDiscardConfirmation)
public:
    explicit EditorDiscardConfirmation(QWidget *parentWindow, std::function<void()> onClose)
        : ConfirmationBinding(parentWindow)
        , m_onClose(std::move(onClose))
    {
    }
    static QString swapMessage();

protected:
    ConfirmationDialog::Texts texts(const EditorDiscardAction &request) const override;
    void chooseDestructive(const EditorDiscardAction &request) override;
    void chooseCancel(const EditorDiscardAction &request) override;
    void dismissedOtherwise(const EditorDiscardAction &request) override;

private:
    std::function<void()> m_onClose;
};

// The confirmations of one editor content: the pending discard, the pending seal, and the
// one-shot pass that lets the next close through.
class EditorCloseCoordinator : public QObject {
    Q_OBJECT
public:
    explicit EditorCloseCoordinator(QWidget *window, std::function<void()> onDiscardClose);

    EditorDiscardConfirmation &discard() { return m_discard; }
    SealConfirmation &seal() { return m_seal; }
    bool allowNextClose() const { return m_allowNextClose; }
    void setAllowNextClose(bool allow) { m_allowNextClose = allow; }
    // The window's close control: through once when allowed, else "Discard Changes?".
    bool windowShouldClose();

private:
    EditorDiscardConfirmation m_discard;
    SealConfirmation m_seal;
    bool m_allowNextClose = false;
};

// The one reusable "Edit Screenshot" window the feed opens the editor in. Opening the screenshot
// it shows brings it forward; another screenshot asks "Discard Changes?" first while the edit can
// be undone. Its close control always asks. A save that closes it, a cancel and a confirmed
// discard each close the window their own content belongs to; a window left hidden is closed
// (never just dropped) when a new one is made. Main thread.
class ScreenshotEditorWindow : public QObject, public FeedEditorWindow {
    Q_OBJECT
public:
    struct Dependencies {
        QPointer<ScreenshotStore> store;
        // Registers a new window with the program's regular windows (AppWindows::trackRegularWindow).
        std::function<void(QWidget *)> trackWindow;
        Clock *clock = nullptr;
        QSettings *settings = nullptr; // holds "EditorWindow"; the app's settings when null
        QSettings *editorSettings = nullptr; // the palette's; the app's settings when null
        EditorTrack track;
        // What the editor's image actions run on (the program's indexing engine); none offers none.
        VisionEngine *vision = nullptr;
    };
    static constexpr const char *geometryKey = "EditorWindow";

    explicit ScreenshotEditorWindow(Dependencies dependencies, QObject *parent = nullptr);
    ~ScreenshotEditorWindow() override;

    void open(const Screenshot &screenshot, const QImage &base, FeedEditorCallbacks callbacks) override;
    bool presentSeal(PendingSealConfirmation seal) override;

    QWidget *window() const;
    ScreenshotEditorView *view() const;
    EditorCloseCoordinator *coordinator() const;
    std::optional<QUuid> shotID() const { return m_shotID; }
    AnnotationEditorModel *model() const;
    // Closes the editor and empties every slot.
    void closeEditorWindow();

private:
    struct Frame;
    EditorWindowRoot *buildRoot(const Screenshot &shot, const QImage &base, FeedEditorCallbacks callbacks);
    void replaceContent(const Screenshot &shot, const QImage &base, FeedEditorCallbacks callbacks);
    void createWindow(const Screenshot &shot, const QImage &base, FeedEditorCallbacks callbacks);
    void closeOwnWindow(QWidget *frame);
    void bringForward();

    Dependencies m_deps;
    QPointer<QWidget> m_window;
    QPointer<EditorWindowRoot> m_root;
    std::optional<QUuid> m_shotID;
    QPointer<AnnotationEditorModel> m_model;
};

} // namespace tessaly
