#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

#include <QMessageBox>

namespace tessaly {

class ScreenshotStore;

// Asks the user to confirm a library limit that the store met without the user's confirmation
// (the store raised its pending confirmation instead of trimming). A tray program often has no
// window open, so the question comes in a small window of its own: shown while a confirmation
// is pending, hidden once none is. "Delete N Screenshots" applies the limit and trims; "Cancel",
// Escape or closing the window drops the request and restores the limit in force before.
//
// Main thread.
class LibraryCapConfirmationHostWindow : public QObject {
    Q_OBJECT
public:
    static constexpr const char *objectName = "tessalyLibraryCapConfirmationHost";

    // `store` is read whenever the window is shown; none shows nothing.
    explicit LibraryCapConfirmationHostWindow(
        std::function<ScreenshotStore *()> store, QObject *parent = nullptr);
    ~LibraryCapConfirmationHostWindow() override;

    void setVisible(bool visible);
    QMessageBox *window() const { return m_window; }

    static int64_t excessCount(int64_t totalCount, int64_t requestedCap);
    static QString title(int64_t excess);
    static QString confirmText(int64_t excess);
    static QString message(int64_t totalCount, int64_t newCap, int64_t excess);
    static QString cleanupFailureText(int64_t count);

private:
    QMessageBox *makeWindow();
    void answer(bool confirmed);
    void showCleanupFailure(int64_t count);

    std::function<ScreenshotStore *()> m_store;
    QPointer<QMessageBox> m_window;
    QPointer<QMessageBox> m_failure;
};

} // namespace tessaly
