#pragma once

#include "Intelligence/FilenameRequest.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// What the indexer needs of the language-model text services: whether a model is there at
// all, a file-name slug for one screenshot's redaction-safe material, and content topics of a
// redaction-safe text. SmartTextIndexerNaming adapts the smart text services to it; tests
// script it.
class VisionIndexerNaming {
public:
    virtual ~VisionIndexerNaming() = default;
    virtual bool isAvailable() const = 0;
    virtual QCoro::Task<FilenameGenerationOutcome> generateFilename(FilenameRequest request) = 0;
    // Up to five topics, or none (no model, a refusal, a failure).
    virtual QCoro::Task<std::optional<std::vector<QString>>> generateContentTags(QString text, bool highPriority) = 0;
};

} // namespace tessaly
