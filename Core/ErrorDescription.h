#pragma once

#include <QString>

#include <exception>

namespace tessaly {

// The message of an exception for logs and failure reports: what() of a standard exception,
// else "unknown error" (also for an empty pointer).
QString describeError(const std::exception_ptr &error);

} // namespace tessaly
