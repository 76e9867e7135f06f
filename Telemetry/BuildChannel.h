#pragma once

#include "Core/RawValueEnum.h"

namespace tessaly {

// The kind of build that runs. The raw values are camel-cased ("testFlight", "appStore");
// the services see serviceName() ("testflight", "production").
enum class BuildChannel { debug, testFlight, appStore };

template<>
struct RawValues<BuildChannel> {
    static constexpr std::array values { std::pair { BuildChannel::debug, "debug" },
        std::pair { BuildChannel::testFlight, "testFlight" },
        std::pair { BuildChannel::appStore, "appStore" } };
};

// The name sent to the analytics and crash-report services.
QString serviceName(BuildChannel channel);

// The channel of the running build, fixed when it was built (CMake's TESSALY_BUILD_CHANNEL):
// "beta" builds are testFlight (the tester channel), every other build appStore. Never debug.
BuildChannel currentBuildChannel();

// Tests play a tester build (or go back to the built channel with none).
void setBuildChannelForTesting(std::optional<BuildChannel> channel);

// Maps the build option's value; exposed for tests.
BuildChannel buildChannelFromBuildOption(QStringView option);

} // namespace tessaly
