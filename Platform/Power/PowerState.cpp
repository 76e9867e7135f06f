/*
 * Turns a power state into one line of text, with a missing value written as "unknown" so that it
 * differs from "no".
 */
#include "Platform/Power/PowerState.h"

namespace tessaly {

namespace {
QString text(const std::optional<bool> &value)
{
    if (!value)
        return QStringLiteral("unknown");
    return *value ? QStringLiteral("yes") : QStringLiteral("no");
}
} // namespace

QString describePowerState(const PowerState &state)
{
    return QStringLiteral("onBattery=%1 powerSaver=%2").arg(text(state.onBattery), text(state.powerSaver));
}

} // namespace tessaly
