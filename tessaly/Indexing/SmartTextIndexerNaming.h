#pragma once

#include "Intelligence/SmartTextEnvironment.h"
#include "tessaly/Indexing/VisionIndexerNaming.h"

namespace tessaly {

// The indexer's naming through the smart text services, over the environment the composition
// root builds (the configured model behind the process-wide gate). Without a configured model
// isAvailable() is false and the indexer leaves the default names alone.
class SmartTextIndexerNaming final : public VisionIndexerNaming {
public:
    explicit SmartTextIndexerNaming(SmartTextEnvironment environment);

    bool isAvailable() const override;
    QCoro::Task<FilenameGenerationOutcome> generateFilename(FilenameRequest request) override;
    QCoro::Task<std::optional<std::vector<QString>>> generateContentTags(QString text, bool highPriority) override;

private:
    SmartTextEnvironment m_environment;
};

} // namespace tessaly
