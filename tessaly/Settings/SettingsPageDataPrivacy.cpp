#include "tessaly/Settings/SettingsPages.h"

namespace tessaly {

QWidget *SettingsPages::dataPrivacy(SettingsContext &)
{
    return notBuiltYet();
}

} // namespace tessaly
