#pragma once

#include "tessaly/UIKit/SymbolIcon.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;

namespace tessaly {

class ShortcutKeyCaps;

// One global shortcut of the program in the settings: an icon tile, the title, the description
// and an optional warning, and at the trailing side the shortcut drawn as key caps. Clicking
// the caps lists the digits to choose from. The row owns no setting: its caller hands it the
// digit in force, the choices and the warning as functions read afresh on refresh(), and is
// told of a new digit after it was written. Main thread.
class ShortcutSettingRow : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<QList<int>()> choices;
        std::function<int()> digit;
        std::function<void(int)> setDigit;
        std::function<std::optional<QString>()> warning;
        // Runs after the new digit was written (the caller registers the hot key again).
        std::function<void(int)> onChange;
        // Records the analytics event of a re-bound shortcut.
        std::function<void()> trackRebound;
        // What the row says of how the shortcut is bound on this session (empty: nothing), and
        // whether the digit picker applies here (it does while unset).
        std::function<QString()> bindingNote;
        std::function<bool()> keysChosenHere;
    };

    ShortcutSettingRow(SymbolIcon icon, const QString &title, const QString &detail, Binding binding,
        QWidget *parent = nullptr);

    // Picking a digit from the list: the digit in force does nothing; another one is written,
    // then onChange runs, then the event is recorded.
    void pick(int digit);
    // Reads the digit, the choices and the warning again.
    void refresh();

    QPushButton *pickerButton() const { return m_picker; }
    // The caps on the picker button.
    ShortcutKeyCaps *keyCaps() const { return m_caps; }
    QLabel *warningLabel() const { return m_warning; }
    QLabel *bindingNoteLabel() const { return m_note; }
    // The list of choices (built on each opening; empty until the first).
    QMenu *choicesMenu() const { return m_menu; }
    QString title() const { return m_title; }

private:
    void openChoices();

    QString m_title;
    Binding m_binding;
    QPushButton *m_picker = nullptr;
    ShortcutKeyCaps *m_caps = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_note = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace tessaly
