#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <QList>

#include <optional>

namespace tessaly {

// Whether the desktop's own screenshot shortcuts still take our capture keys. Our keys are
// Ctrl+Shift with a digit; no Linux desktop binds those to its screenshot tool (they use Print
// and its modifiers), and a key another program grabbed already shows when we register ours.
// So the answer is a definite no for every digit, and the callers record the shortcuts as freed.
struct SystemScreenshotShortcuts {
    // `digits` absent: the program's capture digits; the answer does not depend on them.
    static ShortcutConflict systemShortcutsConflict(const std::optional<QList<int>> &digits = std::nullopt);
};

} // namespace tessaly
