#pragma once

#include <QWidget>

#include <functional>

namespace tessaly {

class FeedScreen;
class PanelTopBar;
class PanelSearchField;

// The panel window: frameless, above normal windows, 240 px wide and as tall as the screen's
// visible area, holding the top bar, the search row and the feed. Escape hides it (pinned or
// not). Identified as "history". Main thread.
class HistoryPanelWindow : public QWidget {
    Q_OBJECT
public:
    HistoryPanelWindow(
        PanelTopBar *topBar, PanelSearchField *searchField, FeedScreen *feed, QWidget *parent = nullptr);

    PanelTopBar *topBar() const { return m_topBar; }
    PanelSearchField *searchField() const { return m_searchField; }
    FeedScreen *feed() const { return m_feed; }

    std::function<void()> onEscape;
    // The window became the active one.
    std::function<void()> onBecameKey;
    // The pointer came into the window, and left it (also into a menu or dialog over it).
    std::function<void()> onPointerEntered;
    std::function<void()> onPointerLeft;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    // The window itself draws no focus mark, so taking or losing the keyboard repaints nothing
    // (it takes it as it becomes active, in the middle of its slide).
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void applyPalette();

    PanelTopBar *m_topBar;
    PanelSearchField *m_searchField;
    FeedScreen *m_feed;
};

} // namespace tessaly
