#pragma once

#include <QString>

namespace tessaly {

// The stable text of a cloud error code, as failure details, partial-failure summaries and log
// lines show it: the code's case name ("networkFailure"), or "code <n>" for a number the cloud's
// domain does not define.
QString cloudErrorCodeName(int code);

} // namespace tessaly
