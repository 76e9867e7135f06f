#include "tessaly/Editor/ToolKeyboardShortcut.h"

#include <QAbstractButton>
#include <QKeySequence>

namespace tessaly {

void ToolKeyboardShortcut::applyTo(QAbstractButton &button) const
{
    if (!key || isTyping) {
        button.setShortcut(QKeySequence());
        return;
    }
    button.setShortcut(QKeySequence(QString(key->toUpper())));
}

} // namespace tessaly
