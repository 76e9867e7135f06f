#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"

namespace tessaly {

ShortcutConflict SystemScreenshotShortcuts::systemShortcutsConflict(const std::optional<QList<int>> &digits)
{
    Q_UNUSED(digits);
    return ShortcutConflict::no;
}

} // namespace tessaly
