/*
 * Connects script requests from the session bus to the library, the clipboard and the language
 * model. start() builds the request handler and registers its bus object; libraryOpened() later
 * fills in the bridge whose address the handler was given, so nothing is rebuilt when the library
 * opens.
 */
#include "tessaly/Shell/IntentsWiring.h"

#include "Intelligence/LanguageModelGate.h"
#include "Intelligence/SemanticQueryInterpreter.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Intents/IntentsDBusService.h"
#include "tessaly/Intents/ScreenshotIntents.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/TrayParts.h"

namespace tessaly {

IntentsWiring::IntentsWiring(TrayApplication &app, TrayParts &parts)
    : m_app(app)
    , m_parts(parts)
{
}

// Defined here because the unique_ptr members need the complete types that the header only
// forward-declares.
IntentsWiring::~IntentsWiring() = default;

void IntentsWiring::start()
{
    QPointer<TrayApplication> self = &m_app;
    ScreenshotIntents::Dependencies deps;
    deps.bridge = &m_bridge;
    deps.pasteboard = &m_pasteboard;
    deps.clock = m_parts.env.clock;
    deps.interpret = [self, this](QString query) -> QCoro::Task<std::optional<SemanticQuery>> {
        // Looked up for each query, so one that comes before the services exist gets nullopt and a
        // later one can find the model.
        LanguageModel *model = self && m_parts.services ? m_parts.services->languageModel() : nullptr;
        if (!model)
            co_return std::nullopt;
        // Named before it is awaited: a temporary task in a co_await is destroyed twice by GCC 12.
        QCoro::Task<std::optional<SemanticQuery>> interpreting
            = SemanticQueryInterpreter::interpret(std::move(query), *model, LanguageModelGate::shared());
        co_return co_await std::move(interpreting);
    };
    // Must come before the move below, which gives deps away.
    m_parts.hooks.record(deps);
    m_intents = std::make_unique<ScreenshotIntents>(std::move(deps));
    m_bus = std::make_unique<IntentsDBusService>(*m_intents);
    m_bus->registerObject();
}

void IntentsWiring::libraryOpened(AppServices &services)
{
    m_bridge.store = services.store();
    // The cast gives null for a missing or different indexer, and the bridge's visionIndexer then
    // keeps its value.
    if (auto *assembly = dynamic_cast<VisionIndexerAssembly *>(services.visionIndexer()))
        m_bridge.visionIndexer = &assembly->indexer();
}

} // namespace tessaly
