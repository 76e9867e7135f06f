#pragma once

#include "Core/Result.h"

#include <QString>

#include <source_location>

namespace tessaly {

// The one call a failed user action makes: an error line in the log, the analytics event
// "action_failed" and a crash-report item, all under the same snake_case operation name that
// names the screen and the action (for example "mac_grid_seal_save").
class ActionFailureReporter {
public:
    // The reason sent is "<domain>:<code>"; the crash-report item carries the error.
    static void report(const QString &operation, const Error &error,
        const QString &domain = QStringLiteral("tessaly.Error"),
        std::source_location where = std::source_location::current());
    // A failure described by a short English sentence ("PNG encode failed").
    static void report(const QString &operation, const QString &reason,
        std::source_location where = std::source_location::current());
};

} // namespace tessaly
