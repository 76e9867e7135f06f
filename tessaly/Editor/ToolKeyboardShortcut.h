#pragma once

#include <QChar>
#include <QKeySequence>

#include <optional>

class QAbstractButton;

namespace tessaly {

// Gives a palette button its single-key shortcut (the bare key, no modifier), or takes it away
// while text is being typed into an annotation, so typed letters never switch tools. The key
// clicks the button at once (a button's own shortcut would animate the click for a moment
// first).
struct ToolKeyboardShortcut {
    std::optional<QChar> key;
    bool isTyping = false;

    void applyTo(QAbstractButton &button) const;
    // The key that clicks `button` now; empty when none does.
    static QKeySequence activeKey(const QAbstractButton &button);
};

} // namespace tessaly
