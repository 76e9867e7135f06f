#pragma once

#include <QStringList>
#include <QWidget>

namespace tessaly {

// One capture shortcut drawn as keyboard keys ("Ctrl", "Shift", the digit), small or large,
// normal or in the conflict colour. The keys and the name assistive technology reads come from
// the one text every part of the program shows for a shortcut (HotKeyConfig::captureShortcutText),
// so key caps, tooltips, slides and settings can never disagree. Main thread.
class ShortcutKeyCaps : public QWidget {
    Q_OBJECT
public:
    enum class Mode { compact, hero };

    ShortcutKeyCaps(int digit, Mode mode, bool conflict = false, QWidget *parent = nullptr);

    // The key labels of a shortcut's text: "Ctrl+Shift+6" -> "Ctrl", "Shift", "6".
    static QStringList keyLabels(const QString &shortcutText);

    int digit() const { return m_digit; }
    // Draws another shortcut; the caps ask their layout for the room its keys need.
    void setDigit(int digit);
    Mode mode() const { return m_mode; }
    bool conflict() const { return m_conflict; }
    void setConflict(bool conflict);
    QStringList keys() const { return m_keys; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The keys and the name read out, from the digit.
    void showKeys();
    int keySide() const;
    int keyWidth(const QString &label) const;
    int spacing() const;
    QFont keyFont() const;

    int m_digit;
    Mode m_mode;
    bool m_conflict;
    QStringList m_keys;
};

} // namespace tessaly
