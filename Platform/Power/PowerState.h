#pragma once

#include <QString>

#include <optional>

namespace tessaly {

// What the machine says about its power: whether it runs on battery and whether the user chose
// the power-saving profile. Either may be unknown (no service answers for it).
struct PowerState {
    // UPower's "OnBattery"; none when UPower does not answer.
    std::optional<bool> onBattery;
    // The active power profile is "power-saver"; none when no power-profiles service answers.
    std::optional<bool> powerSaver;

    // The user asked the machine to save power: background work that can wait does not start.
    bool isLowPowerMode() const { return powerSaver.value_or(false); }
    // Running on battery or saving power: long background work goes more slowly.
    bool savesEnergy() const { return onBattery.value_or(false) || isLowPowerMode(); }

    friend bool operator==(const PowerState &, const PowerState &) = default;
};

// "onBattery=yes powerSaver=unknown", for logs.
QString describePowerState(const PowerState &state);

} // namespace tessaly
