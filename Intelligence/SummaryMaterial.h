#pragma once

#include "Intelligence/ScreenshotSequencePosition.h"

#include <QString>

#include <optional>

namespace tessaly {

// What a summary request reads of a screenshot's prompt context: whether there is anything to
// summarise, the rendered material (already cut to its limit), and the counts its start log
// reports. The context that renders it is built from the redaction-safe snapshot.
struct SummaryMaterial {
    bool hasSummarizableContent = false;
    QString promptMaterial;
    int ocrCharacters = 0;
    int ocrLines = 0;
    int tags = 0;
    int barcodes = 0;
    int detectedData = 0;
    std::optional<ScreenshotSequencePosition> sequence;
};

} // namespace tessaly
