/*
 * The default pickImage() fails with requestFailed; its co_return makes it a coroutine, so the
 * error surfaces when awaited.
 */
#include "Platform/ScreenCapture/ScreenCapture.h"

namespace tessaly {

QCoro::Task<std::optional<QImage>> ScreenCapture::pickImage()
{
    throw ScreenCaptureError(ScreenCaptureError::Code::requestFailed,
        QStringLiteral("This desktop has no capture dialog of its own."));
    co_return std::nullopt;
}

} // namespace tessaly
