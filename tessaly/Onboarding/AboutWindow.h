#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tessaly {

// The About window: "About Tessaly", 360 x 280, closable, not resizable, centred on the screen
// under the pointer. Asking again while it is open brings that window to the front; after it
// was closed the next request builds a new one. Main thread.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize { 360, 280 };

    struct Hooks {
        // Places a stand-alone window (centred under the pointer); centred on the primary
        // screen when unset.
        std::function<void(QWidget *, QSize)> place;
        // Counts the window among the program's open windows while it is open.
        std::function<void(QWidget *)> track;
        std::function<void(QWidget *)> untrack;
    };

    explicit AboutWindow(Hooks hooks, QWidget *parent = nullptr);

    // Shows the one About window: the open one brought to the front, or a new one.
    static AboutWindow *showAboutWindow(const Hooks &hooks);
    // The open one, if any.
    static AboutWindow *current();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Hooks m_hooks;
};

} // namespace tessaly
