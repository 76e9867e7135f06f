#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// What the indexer's naming pass needs of the language-model text services: whether a model
// is there at all, and a file-name slug for one screenshot's redaction-safe material. The
// composition root adapts the smart text services to it; tests script it.
class VisionIndexerNaming {
public:
    struct Request {
        QString ocrText; // the redaction-safe text, "" when none
        std::vector<QString> tags;
        std::vector<QString> barcodePayloads;
        std::optional<QString> appName;
        int64_t pixelWidth = 0;
        int64_t pixelHeight = 0;
        QDateTime capturedAt;
        bool highPriority = false;
        bool lateRetry = false;
    };
    struct Outcome {
        enum class Kind { slug, retryable, permanent };
        Kind kind = Kind::permanent;
        QString slug; // for Kind::slug
    };

    virtual ~VisionIndexerNaming() = default;
    virtual bool isAvailable() const = 0;
    virtual QCoro::Task<Outcome> generateFilename(Request request) = 0;
};

} // namespace tessaly
