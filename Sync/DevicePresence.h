#pragma once

#include "Core/RawValueEnum.h"
#include "Platform/Cloud/CloudIdentifiers.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <utility>

namespace tessaly {

// A device family the product has run on.
enum class DevicePresencePlatform { iOS, macOS, linux };

template<>
struct RawValues<DevicePresencePlatform> {
    static constexpr std::array values { std::pair { DevicePresencePlatform::iOS, "ios" },
        std::pair { DevicePresencePlatform::macOS, "macos" },
        std::pair { DevicePresencePlatform::linux, "linux" } };
};

// One presence record per device family in the user's private database tells that the product
// has run on a device of that family and when one was last seen. Keeps no state, logs nothing
// and swallows every cloud error: presence is a hint, never worth a failure. Main thread.
namespace DevicePresence {

QString recordType();
// "devicePresence.<raw value>" in the presence zone.
CloudRecordID recordID(DevicePresencePlatform platform);
// The family of the machine this program runs on.
constexpr DevicePresencePlatform currentPlatform = DevicePresencePlatform::linux;

// Makes sure the presence zone exists and stamps the family's record with the current time,
// creating it (with its "platform") when it cannot be read. Does nothing without a container.
QCoro::Task<> announce(DevicePresencePlatform platform);
// Whether the family's record exists; false without a container and on any failure.
QCoro::Task<bool> isPresent(DevicePresencePlatform platform);

} // namespace DevicePresence

} // namespace tessaly
