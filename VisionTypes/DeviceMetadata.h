#pragma once

#include "Core/Json.h"
#include "Core/Result.h"
#include "VisionTypes/ScreenshotSource.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace tessaly {

// Facts about the device and application of a capture, from the image's metadata.
struct DeviceMetadata {
    QString make;
    QString model;
    std::optional<QString> software;
    std::optional<QString> capturedAppName;
    std::optional<QString> capturedAppBundleId;
    // The other computer of the user's that captured the screenshot, set when sync brings it
    // in; absent for what this computer captured or read in.
    std::optional<QString> capturedOnDevice;

    DeviceMetadata() = default;
    DeviceMetadata(QString make, QString model, std::optional<QString> software = std::nullopt,
        std::optional<QString> capturedAppName = std::nullopt,
        std::optional<QString> capturedAppBundleId = std::nullopt)
        : make(std::move(make))
        , model(std::move(model))
        , software(std::move(software))
        , capturedAppName(std::move(capturedAppName))
        , capturedAppBundleId(std::move(capturedAppBundleId))
    {
    }

    // The platform the capture most likely came from, judged by the model name alone: a
    // watch, else an iPad, else a phone. Ingestion refines it further by pixel size.
    ScreenshotSource inferredSource() const;

    JsonValue toJson() const;
    static Result<DeviceMetadata> fromJson(const JsonValue &json);

    friend bool operator==(const DeviceMetadata &a, const DeviceMetadata &b);
};

size_t qHash(const DeviceMetadata &metadata, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::DeviceMetadata> {
    size_t operator()(const tessaly::DeviceMetadata &metadata) const noexcept
    {
        return tessaly::qHash(metadata);
    }
};
