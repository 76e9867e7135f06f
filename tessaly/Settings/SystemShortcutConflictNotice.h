#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tessaly {

// Under the capture shortcuts: whether the desktop's own screenshot tool still takes any of the
// capture digits 3, 4 and 5. Shows nothing while the remote flag "show_system_shortcuts" is off
// or no capture digit is 3, 4 or 5. Once the check answers no: a green all-clear line with its
// check mark and a link "Watch Tutorial…" that plays the walkthrough. Otherwise a warning panel:
// the warning, where the desktop keeps those shortcuts, "Open Keyboard Shortcuts…" and
// "Watch Tutorial…" (the desktop's settings and the walkthrough beside them). The check runs when
// the notice is built, whenever setDigits() changes the listed digits, and after "Done" in the
// walkthrough. Main thread.
class SystemShortcutConflictNotice : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Opens the desktop's keyboard shortcut settings.
        std::function<void()> openKeyboardShortcuts;
        // Plays the walkthrough; `onDone` runs after the user closed it with "Done".
        std::function<void(std::function<void()> onDone)> showTutorial;
    };

    SystemShortcutConflictNotice(std::function<bool()> flagOn, std::function<ShortcutConflict()> check,
        Actions actions = {}, QWidget *parent = nullptr);

    void setDigits(const QList<int> &digits);

    // The digits among `digits` that are 3, 4 or 5, ascending, a repeated one repeated.
    static QList<int> conflictDigits(const QList<int> &digits);
    // Each written as its shortcut text, joined with " / ".
    static QString shortcutListText(const QList<int> &conflictDigits);
    // The text shown for a check result (absent: not checked yet or unreadable).
    static QString text(std::optional<bool> conflictActive, const QString &listText);

    // The line shown: the all-clear line's or the warning's.
    QLabel *label() const;
    bool showsAllClear() const;
    QLabel *allClearMark() const { return m_allClearMark; }
    QPushButton *allClearTutorialButton() const { return m_allClearTutorial; }
    QPushButton *openShortcutsButton() const { return m_openShortcuts; }
    QPushButton *warningTutorialButton() const { return m_warningTutorial; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void runCheck();
    void updateShown();
    void watchTutorial(bool openSettingsFirst);

    std::function<bool()> m_flagOn;
    std::function<ShortcutConflict()> m_check;
    Actions m_actions;
    QList<int> m_conflictDigits;
    std::optional<bool> m_conflictActive;
    bool m_checked = false;
    QWidget *m_allClear = nullptr;
    QLabel *m_allClearMark = nullptr;
    QLabel *m_allClearText = nullptr;
    QPushButton *m_allClearTutorial = nullptr;
    QWidget *m_warning = nullptr;
    QLabel *m_warningMark = nullptr;
    QLabel *m_warningText = nullptr;
    QPushButton *m_openShortcuts = nullptr;
    QPushButton *m_warningTutorial = nullptr;
};

} // namespace tessaly
