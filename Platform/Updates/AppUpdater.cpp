/*
 * Offers no updater: the factory logs the reason and returns null, so callers must check the
 * pointer before using it.
 */
#include "Platform/Updates/AppUpdater.h"

#include "Core/Logging.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcUpdates, "capture")

std::unique_ptr<AppUpdater> makeSystemAppUpdater()
{
    qCInfo(lcUpdates) << "applicationDidFinishLaunching: software updates come from the system's packages;"
                         " the in-app update check is unavailable";
    return nullptr;
}

} // namespace tessaly
