#pragma once

#include "tessaly/Feed/FeedQuickLook.h"
#include "tessaly/QuickLook/QuickLookContentView.h"
#include "tessaly/QuickLook/QuickLookPreview.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tessaly {

// The one preview window (Quick Look) of the program: a frameless tool window beside the feed's
// row, showing one screenshot. The feed opens, moves and closes it; it closes itself on a press
// in a window of ours that is not part of it or of the panel (see OwnWindows: the panel, the
// menus, dialogs and toasts opened from either are), when the program loses the focus, and on
// Escape, Space or its own close actions, and then runs the close hook exactly once. A close the
// feed makes never runs it. Main thread.
class QuickLookWindow : public QWidget, public FeedQuickLook {
    Q_OBJECT
public:
    struct Dependencies {
        QuickLookPreview::Services preview;
        QuickLookContentView::Services content;
        // The window whose presses never close the preview (the panel); none when absent.
        std::function<QWidget *()> excludedWindow;
    };

    explicit QuickLookWindow(Dependencies dependencies, QWidget *parent = nullptr);
    ~QuickLookWindow() override;

    // FeedQuickLook
    bool isShown() const override { return isVisible(); }
    void present(
        const Screenshot &screenshot, std::optional<QRect> anchor, FeedQuickLookActions actions) override;
    void refresh(const Screenshot &screenshot) override;
    void showOriginal(const Screenshot &screenshot, const QString &originalPath) override;
    void closeByProgram() override;
    void setCloseHook(std::function<void()> hook) override { m_closeHook = std::move(hook); }

    // A close of the preview's own (a press elsewhere, the program losing focus, its keys and
    // buttons): runs the close hook, then closes.
    void closeQuickLook();

    // The content size for a screenshot on the screen around `anchor`.
    QSize contentSizeFor(const Screenshot &shot, std::optional<QRect> anchor) const;

    QuickLookPreview &preview() { return m_preview; }
    QuickLookContentView *contentView() const { return m_content; }
    bool monitorsInstalled() const { return m_monitorsInstalled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void installMonitors();
    void removeMonitors();
    void applicationStateChanged(Qt::ApplicationState state);
    // `size` made taller, within `area`, to hold the info column whole below a landscape picture.
    QSize sizeHoldingColumn(const Screenshot &shot, QSize size, QRect area);
    // The shown window resized to the column as its rows change.
    void fitToColumn();

    Dependencies m_deps;
    QuickLookPreview m_preview;
    QuickLookContentView *m_content = nullptr;
    std::function<void()> m_closeHook;
    bool m_monitorsInstalled = false;
    bool m_isClosing = false;
    // Where the window was last placed: the row it stands beside and its screen's area.
    std::optional<QRect> m_anchor;
    QRect m_area;
    QMetaObject::Connection m_stateConnection;
};

} // namespace tessaly
