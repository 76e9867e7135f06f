#pragma once

#include "Core/Logging.h"

namespace tessaly {

// "halvrn7.tessaly.persistence": every log line of the library database and its row mapping.
// The Parts' levels map to Qt's as error -> qCWarning, fault -> qCCritical.
TESSALY_DECLARE_LOGGING_CATEGORY(lcPersistence)

} // namespace tessaly
