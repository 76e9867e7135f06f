#pragma once

#include "Intelligence/DetectedDataItem.h"
#include "Intelligence/ScreenshotSequencePosition.h"
#include "VisionTypes/DocumentTable.h"
#include "VisionTypes/OCRLine.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessaly {

class RedactionSafeScreenshotSnapshot;

// Everything the language model is told about one screenshot when it writes a summary. A plain
// value; build it from the redaction-safe snapshot so that nothing under a redaction reaches
// the prompt.
struct ScreenshotContext {
    QString ocrText;
    std::vector<OCRLine> ocrLines;
    std::vector<QString> tags;
    std::vector<QString> barcodePayloads;
    std::vector<QString> detectedData;
    std::optional<ScreenshotSequencePosition> sequence;
    int pixelWidth = 0;
    int pixelHeight = 0;
    QDateTime createdAt;
    std::optional<QString> appName;
    std::vector<DocumentTable> documentTables;
    std::optional<QString> platform;

    // The text, lines and tags of the snapshot (each withheld part stays empty) with its
    // creation time; the other fields are the caller's to fill.
    static ScreenshotContext fromSnapshot(const RedactionSafeScreenshotSnapshot &snapshot, int pixelWidth, int pixelHeight);

    // Whether there is anything to summarise: text that is not blank, or any tag, barcode
    // payload, detected-data phrase or table.
    bool hasSummarizableContent() const;
    // The lines the summary prompt carries, at most 1,600 characters; dates in `locale` and the
    // local time zone.
    QString promptMaterial(const QLocale &locale = QLocale()) const;
    // The texts of up to three lines nearest the top of the image, each at most 80 characters.
    QStringList topTextLines() const;

    // The phrase `detectedData` carries for one detected item. Secrets are named by their kind
    // only, so a code, password or account number never reaches the model; fixed English,
    // because it is prompt material, not interface text.
    static QString detectedDataEntry(DetectedDataItem::Kind kind, const QString &display);
    // The phrases of the items in their order, each phrase once.
    static std::vector<QString> detectedDataEntries(const std::vector<DetectedDataItem> &items);
};

} // namespace tessaly
