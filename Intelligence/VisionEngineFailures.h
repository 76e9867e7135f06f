#pragma once

#include "Core/Logging.h"

#include <QString>

#include <exception>
#include <optional>

TESSALY_DECLARE_LOGGING_CATEGORY(lcVisionEngine)

// How the vision engine's operations turn a throwing step into its empty result: the failure is
// logged at error level as "<operation> failed: <description>" and the caller gets the empty
// value. Shared by the pass and the single operations.
namespace tessaly::VisionEngineFailures {

void log(const QString &operation, const std::exception_ptr &error);

// The body's value, or the empty value after logging `operation` as failed.
template<class F>
auto guarded(const QString &operation, F &&body) -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        log(operation, std::current_exception());
        return {};
    }
}

} // namespace tessaly::VisionEngineFailures
