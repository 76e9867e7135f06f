#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace tessaly {

class PendingLibraryCapConfirmationAlert;
class ScreenshotStore;

// The window the store's own library-limit question hangs from. A tray program often has no
// window open, so the question gets one of its own: small, nearly invisible, frameless, above
// other windows and on every desktop, centred on the screen under the pointer each time it
// shows. It is shown while the attached store holds a pending confirmation and hidden when it
// holds none; the same window is reused for the life of the program and keeps the store it was
// made with. Main thread.
class LibraryCapConfirmationHostWindow : public QObject {
    Q_OBJECT
public:
    static constexpr const char *objectName = "tessalyLibraryCapConfirmationHost";
    static constexpr QSize contentSize { 420, 120 };

    explicit LibraryCapConfirmationHostWindow(QObject *parent = nullptr);
    ~LibraryCapConfirmationHostWindow() override;

    // The store whose pending confirmation the window serves; held weakly.
    void setAttachedStore(ScreenshotStore *store) { m_attachedStore = store; }
    ScreenshotStore *attachedStore() const { return m_attachedStore; }

    // Visible: makes the window on first need (nothing when no store is attached any more),
    // centres it and brings it to the front. Hidden: orders it out, keeping it for next time.
    void setVisible(bool visible);

    QWidget *window() const { return m_window; }
    PendingLibraryCapConfirmationAlert *alert() const { return m_alert.get(); }

private:
    QWidget *makeWindow();

    QPointer<QWidget> m_window;
    QPointer<ScreenshotStore> m_attachedStore;
    std::unique_ptr<PendingLibraryCapConfirmationAlert> m_alert;
};

} // namespace tessaly
