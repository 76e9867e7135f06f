#pragma once

#include "Core/RawValueEnum.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace tessaly {

// Why a sync pass was asked for. Its raw text names cloud operation groups ("sync.private." +
// raw value), log lines and stage telemetry keys, so the texts never change. The cases without a
// caller today are still valid values: they decode from their text and print as it.
enum class SyncTrigger {
    push,
    foreground,
    foregroundTimer,
    heartbeat,
    bgProcessing,
    bgRefresh,
    launch,
    reachability,
    userRetry,
    interleave,
    grace,
    shareAccepted,
    relay,
};

template<>
struct RawValues<SyncTrigger> {
    static constexpr std::array values {
        std::pair { SyncTrigger::push, "push" },
        std::pair { SyncTrigger::foreground, "foreground" },
        std::pair { SyncTrigger::foregroundTimer, "foregroundTimer" },
        std::pair { SyncTrigger::heartbeat, "heartbeat" },
        std::pair { SyncTrigger::bgProcessing, "bgProcessing" },
        std::pair { SyncTrigger::bgRefresh, "bgRefresh" },
        std::pair { SyncTrigger::launch, "launch" },
        std::pair { SyncTrigger::reachability, "reachability" },
        std::pair { SyncTrigger::userRetry, "userRetry" },
        std::pair { SyncTrigger::interleave, "interleave" },
        std::pair { SyncTrigger::grace, "grace" },
        std::pair { SyncTrigger::shareAccepted, "shareAccepted" },
        std::pair { SyncTrigger::relay, "relay" },
    };
};

// The trigger a text names: the whole text, case-sensitively, or nothing ("Push" and "" name
// none).
inline std::optional<SyncTrigger> syncTriggerFromText(QStringView text)
{
    return fromRawValue<SyncTrigger>(text);
}

// The cloud operation group a fetch or send of the private database runs under.
inline QString privateOperationGroup(SyncTrigger trigger)
{
    return QStringLiteral("sync.private.") + rawValue(trigger);
}

// The same for the shared database's engine.
inline QString sharedOperationGroup(SyncTrigger trigger)
{
    return QStringLiteral("sync.shared.") + rawValue(trigger);
}

// Hashed by its text, so a trigger hashes like the text it travels as.
inline size_t qHash(SyncTrigger trigger, size_t seed = 0)
{
    return qHash(rawValue(trigger), seed);
}

} // namespace tessaly
