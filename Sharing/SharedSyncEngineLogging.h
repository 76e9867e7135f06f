#pragma once

#include "Core/Logging.h"

namespace tessaly {

// "halvrn7.tessaly.sharedSync": the engine of the screenshots others share with this user.
TESSALY_DECLARE_LOGGING_CATEGORY(lcSharedSync)

} // namespace tessaly
