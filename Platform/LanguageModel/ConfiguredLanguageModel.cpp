/*
 * Turns the settings into a model that is set on each path, so callers need no null check; only a
 * server that is configured but unusable also yields a refusal text.
 */
#include "Platform/LanguageModel/ConfiguredLanguageModel.h"

#include "Platform/LanguageModel/LocalServerLanguageModel.h"
#include "Platform/LanguageModel/UnavailableLanguageModel.h"

namespace tessaly {

ConfiguredLanguageModel ConfiguredLanguageModel::fromSettings(const QSettings &settings, Clock &clock)
{
    const std::optional<LocalServerConfiguration> configuration = LocalServerConfiguration::fromSettings(settings);
    // No server address counts as a choice, so no refusal is given.
    if (!configuration)
        return { std::make_unique<UnavailableLanguageModel>(), std::nullopt };
    if (std::optional<QString> refusal = configuration->refusal())
        return { std::make_unique<UnavailableLanguageModel>(), std::move(refusal) };
    return { std::make_unique<LocalServerLanguageModel>(*configuration, clock), std::nullopt };
}

} // namespace tessaly
