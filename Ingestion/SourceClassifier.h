#pragma once

#include "VisionTypes/DeviceMetadata.h"
#include "VisionTypes/ScreenshotSource.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace tessaly {

// Which device family took an image, and the capturing device's make, model and software where
// the image's EXIF data names them. Stateless; any thread.
class SourceClassifier {
public:
    struct Result {
        ScreenshotSource source = ScreenshotSource::iphone;
        std::optional<DeviceMetadata> metadata;
    };

    // A model name decides the family (watch, iPad, else phone); without one a watch-sized image
    // is a watch whatever the hint, else the hint (a phone without one). A phone whose image has
    // a car display's size is a car display.
    static Result classify(const QByteArray &imageData, std::optional<int64_t> width,
        std::optional<int64_t> height, std::optional<ScreenshotSource> hint);
    static Result classify(const QByteArray &imageData, std::optional<ScreenshotSource> hint);

    // Either orientation counts.
    static bool isWatchSize(int64_t width, int64_t height);
    static bool isCarPlaySize(int64_t width, int64_t height);
};

} // namespace tessaly
