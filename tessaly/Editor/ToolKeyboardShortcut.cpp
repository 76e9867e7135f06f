/*
 * Keeps one named QShortcut as a child of the button and finds it again by that name, so repeated
 * calls adjust it instead of stacking up duplicates.
 */
#include "tessaly/Editor/ToolKeyboardShortcut.h"

#include <QAbstractButton>
#include <QShortcut>

namespace tessaly {

namespace {
const QString shortcutName = QStringLiteral("toolKeyboardShortcut");

QShortcut *findShortcut(const QAbstractButton &button)
{
    return button.findChild<QShortcut *>(shortcutName, Qt::FindDirectChildrenOnly);
}
} // namespace

void ToolKeyboardShortcut::applyTo(QAbstractButton &button) const
{
    QShortcut *shortcut = findShortcut(button);
    if (!key || isTyping) {
        if (shortcut)
            shortcut->setEnabled(false);
        return;
    }
    if (!shortcut) {
        shortcut = new QShortcut(&button);
        shortcut->setObjectName(shortcutName);
        shortcut->setContext(Qt::WindowShortcut);
        // The button is the context object, so the connection ends with it; a hidden or disabled
        // button ignores the key.
        QObject::connect(shortcut, &QShortcut::activated, &button, [b = &button] {
            if (b->isEnabled() && b->isVisible())
                b->click();
        });
    }
    // Lower and upper case give the same key: 'v' and 'V' both become V without Shift.
    shortcut->setKey(QKeySequence(QString(key->toUpper())));
    shortcut->setEnabled(true);
}

QKeySequence ToolKeyboardShortcut::activeKey(const QAbstractButton &button)
{
    const QShortcut *shortcut = findShortcut(button);
    return shortcut && shortcut->isEnabled() ? shortcut->key() : QKeySequence();
}

} // namespace tessaly
