/*
 * Serves the indexer's naming requests by handing each one to the static functions of
 * SmartTextService, together with the environment stored at construction. Request and text are
 * moved on, and the service's task goes back to the caller unawaited.
 */
#include "tessaly/Indexing/SmartTextIndexerNaming.h"

#include "Intelligence/SmartTextService.h"

namespace tessaly {

SmartTextIndexerNaming::SmartTextIndexerNaming(SmartTextEnvironment environment)
    : m_environment(environment)
{
}

bool SmartTextIndexerNaming::isAvailable() const
{
    // The model is tested first, so the service is not asked at all without one.
    return m_environment.model && SmartTextService::isAvailable(m_environment);
}

QCoro::Task<FilenameGenerationOutcome> SmartTextIndexerNaming::generateFilename(FilenameRequest request)
{
    return SmartTextService::generateFilename(m_environment, std::move(request));
}

QCoro::Task<std::optional<std::vector<QString>>> SmartTextIndexerNaming::generateContentTags(
    QString text, bool highPriority)
{
    return SmartTextService::generateContentTags(m_environment, std::move(text), highPriority);
}

} // namespace tessaly
