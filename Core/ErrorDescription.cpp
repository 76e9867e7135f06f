/*
 * Rethrows the stored exception to find out its type, then reads a standard exception's message as
 * UTF-8.
 */
#include "Core/ErrorDescription.h"

namespace tessaly {

QString describeError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace tessaly
