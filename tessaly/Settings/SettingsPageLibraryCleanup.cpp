#include "tessaly/Settings/SettingsPages.h"

namespace tessaly {

QWidget *SettingsPages::libraryCleanup(SettingsContext &)
{
    return notBuiltYet();
}

} // namespace tessaly
