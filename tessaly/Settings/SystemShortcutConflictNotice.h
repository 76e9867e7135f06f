#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace tessaly {

// Under the capture shortcuts: whether the desktop's own screenshot tool still takes any of the
// capture digits 3, 4 and 5. Shows nothing while the remote flag "show_system_shortcuts" is off
// or no capture digit is 3, 4 or 5; a green all-clear line once the check answers no; otherwise a
// warning. The check runs when the notice is built and whenever setDigits() changes the listed
// digits. Main thread.
class SystemShortcutConflictNotice : public QWidget {
    Q_OBJECT
public:
    SystemShortcutConflictNotice(
        std::function<bool()> flagOn, std::function<ShortcutConflict()> check, QWidget *parent = nullptr);

    void setDigits(const QList<int> &digits);

    // The digits among `digits` that are 3, 4 or 5, ascending, a repeated one repeated.
    static QList<int> conflictDigits(const QList<int> &digits);
    // Each written as its shortcut text, joined with " / ".
    static QString shortcutListText(const QList<int> &conflictDigits);
    // The text shown for a check result (absent: not checked yet or unreadable).
    static QString text(std::optional<bool> conflictActive, const QString &listText);

    QLabel *label() const { return m_label; }

private:
    void runCheck();
    void updateShown();

    std::function<bool()> m_flagOn;
    std::function<ShortcutConflict()> m_check;
    QList<int> m_conflictDigits;
    std::optional<bool> m_conflictActive;
    bool m_checked = false;
    QLabel *m_label = nullptr;
};

} // namespace tessaly
