#pragma once

#include "Core/Clock.h"
#include "Platform/LanguageModel/LanguageModel.h"

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace tessaly {

// The language model the settings choose: the user's local model server when one is set and
// may be used, else the unavailable model (the default: nothing is configured and nothing is
// sent anywhere).
struct ConfiguredLanguageModel {
    std::unique_ptr<LanguageModel> model;
    // Why a configured server is not used ("refusing to send text to ... over plain http ...").
    std::optional<QString> refusal;

    static ConfiguredLanguageModel fromSettings(const QSettings &settings, Clock &clock);
};

} // namespace tessaly
