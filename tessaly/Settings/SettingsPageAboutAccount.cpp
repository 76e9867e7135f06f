#include "tessaly/Settings/SettingsPages.h"

namespace tessaly {

QWidget *SettingsPages::aboutAccount(SettingsContext &)
{
    return notBuiltYet();
}

} // namespace tessaly
