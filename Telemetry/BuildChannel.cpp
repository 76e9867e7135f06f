/*
 * Settles which build channel the program reports: the build option, read once, unless a test has
 * stored an override in an atomic, which lets it be read and set from different threads.
 */
#include "Telemetry/BuildChannel.h"

#ifndef TESSALY_BUILD_CHANNEL
#define TESSALY_BUILD_CHANNEL "store"
#endif

#include <atomic>

namespace tessaly {

namespace {
// -1: the built channel; otherwise a BuildChannel set by a test.
std::atomic<int> g_override { -1 };
} // namespace

QString serviceName(BuildChannel channel)
{
    switch (channel) {
    case BuildChannel::debug:
        return QStringLiteral("debug");
    case BuildChannel::testFlight:
        return QStringLiteral("testflight");
    case BuildChannel::appStore:
        break;
    }
    return QStringLiteral("production");
}

BuildChannel buildChannelFromBuildOption(QStringView option)
{
    return option == QLatin1String("beta") ? BuildChannel::testFlight : BuildChannel::appStore;
}

BuildChannel currentBuildChannel()
{
    static const BuildChannel channel
        = buildChannelFromBuildOption(QString::fromLatin1(TESSALY_BUILD_CHANNEL));
    const int forced = g_override.load();
    // debug has the value 0, so zero has to count as an override; -1 falls back to the built
    // channel.
    return forced >= 0 ? BuildChannel(forced) : channel;
}

void setBuildChannelForTesting(std::optional<BuildChannel> channel)
{
    g_override = channel ? int(*channel) : -1;
}

} // namespace tessaly
