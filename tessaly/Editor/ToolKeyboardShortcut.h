#pragma once

#include <QChar>

#include <optional>

class QAbstractButton;

namespace tessaly {

// Gives a palette button its single-key shortcut (the bare key, no modifier), or takes it away
// while text is being typed into an annotation, so typed letters never switch tools.
struct ToolKeyboardShortcut {
    std::optional<QChar> key;
    bool isTyping = false;

    void applyTo(QAbstractButton &button) const;
};

} // namespace tessaly
