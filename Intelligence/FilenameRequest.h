#pragma once

#include "Intelligence/FilenameGenerationOutcome.h"
#include "VisionTypes/DocumentTable.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

class RedactionSafeScreenshotSnapshot;
class Screenshot;

// What a file-name request tells the model about one screenshot.
struct FilenameRequest {
    QString ocrText;
    std::vector<QString> tags;
    std::optional<QImage> image;
    std::vector<QString> barcodePayloads;
    std::vector<DocumentTable> documentTables;
    std::optional<QString> appName;
    std::optional<QString> platform;
    std::optional<int64_t> pixelWidth;
    std::optional<int64_t> pixelHeight;
    std::optional<QDateTime> capturedAt;
    bool highPriority = false;
    FilenameRetryReason reason = FilenameRetryReason::immediate;

    // The request for a screenshot, with its text, tags and image taken from its redaction-safe
    // snapshot only: nothing under a redaction, no image unless the snapshot made a safe one.
    // Absent for a private screenshot, which is never described to a model. The barcodes and
    // tables must already be the safe ones.
    static std::optional<FilenameRequest> fromSnapshot(const Screenshot &screenshot,
        const RedactionSafeScreenshotSnapshot &snapshot, std::vector<QString> safeBarcodePayloads,
        std::vector<DocumentTable> safeTables);
};

} // namespace tessaly
