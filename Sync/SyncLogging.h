#pragma once

#include "Core/Logging.h"

namespace tessaly {

// "halvrn7.tessaly.sync": the private sync engine and its companions.
TESSALY_DECLARE_LOGGING_CATEGORY(lcSync)

} // namespace tessaly
