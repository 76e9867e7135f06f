#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QWidget;

namespace tessaly {

class ScreenshotStore;

// The application's ordinary windows besides the panel: Settings, the Trash, the Private list,
// and the bookkeeping every regular window (onboarding, editor, About) goes through. The program
// is an accessory (tray only) while none is open and regular while one is. Each of the three
// windows is made on first use and reused; closing hides it. Main thread.
class AppWindows : public QObject {
    Q_OBJECT
public:
    enum class ActivationPolicy { accessory, regular };

    static constexpr int cascadeOffset = 48;
    static constexpr QSize listWindowSize { 440, 500 };
    static constexpr int settingsWidth = 715;
    static constexpr int settingsHeight = 610;
    static constexpr int settingsMinimumHeight = 420;

    struct Dependencies {
        // The windows' root views; a window whose view is unset does not open.
        std::function<QWidget *(ScreenshotStore &)> makeTrashView;
        std::function<QWidget *(ScreenshotStore &)> makePrivateView;
        std::function<QWidget *()> makeSettingsView;
        // Saved window frames by name ("TessalySettingsWindow").
        std::function<std::optional<QRect>(const QString &)> restoreFrame;
        std::function<void(const QString &, const QRect &)> saveFrame;
        std::function<void(ActivationPolicy)> setActivationPolicy;
    };

    explicit AppWindows(Dependencies dependencies, QObject *parent = nullptr);
    ~AppWindows() override;

    void trackRegularWindow(QWidget *window);
    void regularWindowWillClose(QWidget *window);
    // Places the window 48 right of and 48 below the reference frame's origin, inside the
    // visible frame of its screen.
    void cascadeWindow(QWidget *window, const QRect &fromFrame);
    // The origin cascadeWindow() picks; without a visible frame the proposed origin.
    static QPoint cascadeOrigin(const QRect &reference, const QSize &size, const std::optional<QRect> &visibleFrame);
    // Sizes the window and centres it on the screen under the pointer.
    static void place(QWidget *window, const QSize &size);
    // A restored settings frame: width 715, height at least 420.
    static QSize settingsContentSize(const QRect &restored);

    void openTrash(ScreenshotStore *store);
    void openPrivate(ScreenshotStore *store);
    void openSettings();

    QWidget *trashWindow() const { return m_trash; }
    QWidget *privateWindow() const { return m_private; }
    QWidget *settingsWindow() const { return m_settings; }
    ActivationPolicy activationPolicy() const { return m_policy; }
    int openRegularWindowCount() const { return int(m_open.size()); }

    // The command menu's actions, added to every tracked window so that its shortcuts work there.
    void setCommandActions(QList<QAction *> actions);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ListWindow {
        const std::function<QWidget *(ScreenshotStore &)> &makeView;
        QString title;
        QString name;
        bool done = false; // a "Done" button closes it
    };
    void openListWindow(ScreenshotStore *store, QPointer<QWidget> &window, const ListWindow &kind);
    QWidget *makeListWindow(const QString &title, const QString &name, QWidget *content);
    void present(QWidget *window);
    void setPolicy(ActivationPolicy policy);

    Dependencies m_deps;
    QPointer<QWidget> m_trash;
    QPointer<QWidget> m_private;
    QPointer<QWidget> m_settings;
    QList<QPointer<QWidget>> m_open;
    QList<QAction *> m_commands;
    ActivationPolicy m_policy = ActivationPolicy::accessory;
};

} // namespace tessaly
