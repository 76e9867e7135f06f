#pragma once

#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/HotKeyConfig.h"

#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

namespace tessaly {

// The row across the top of the panel: the More menu on the screen-edge side, the three capture
// buttons in the middle, the close button on the side facing the screen's interior. Lays out,
// labels, reports the used control to analytics and calls the owner's actions. Main thread.
class PanelTopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int hitTarget = 44;
    static constexpr int glyphSize = 15;

    struct Actions {
        std::function<void()> onClose;
        std::function<void()> onRegion;
        std::function<void()> onWindow;
        std::function<void()> onScreen;
        std::function<void()> onScrollingCapture;
        std::function<void()> onSettings;
        std::function<void()> onTrash;
        std::function<void()> onRefresh;
        std::function<void()> onAbout; // the item is left out when unset
        std::function<void()> onQuit;
        // The close button's reminder bookkeeping, after onClose.
        std::function<void()> registerPanelClose;
        std::function<HotKeyConfig::CaptureDigits()> captureDigits; // 3, 4, 5 when unset
        std::function<bool(const QString &)> isFeatureEnabled;
    };

    PanelTopBar(PanelEdge edge, bool captureEnabled, AppSettings &settings, Actions actions,
        QWidget *parent = nullptr);

    void setEdge(PanelEdge edge);
    void setCaptureEnabled(bool enabled);
    PanelEdge edge() const { return m_edge; }

    QToolButton *closeButton() const { return m_close; }
    QToolButton *moreButton() const { return m_more; }
    QToolButton *regionButton() const { return m_region; }
    QToolButton *windowButton() const { return m_window; }
    QToolButton *fullScreenButton() const { return m_full; }
    QWidget *captureGroup() const { return m_captureGroup; }
    QMenu *moreMenu() const { return m_menu; }
    // The children of the row, left to right.
    QList<QWidget *> rowOrder() const;
    // The More menu's item texts as they would show now.
    void rebuildMenu();

private:
    QToolButton *makeButton(const QString &identifier, const QIcon &icon, const QString &accessibleName);
    void relayout();
    void updateTooltips();
    void track(const char *button);

    AppSettings &m_settings;
    Actions m_actions;
    PanelEdge m_edge;
    bool m_captureEnabled;
    QToolButton *m_close = nullptr;
    QToolButton *m_more = nullptr;
    QToolButton *m_region = nullptr;
    QToolButton *m_window = nullptr;
    QToolButton *m_full = nullptr;
    QWidget *m_captureGroup = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace tessaly
