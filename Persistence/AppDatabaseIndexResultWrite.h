#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tessaly {

// The values of one index result, as the Vision indexer hands them to the library database
// (reached as AppDatabase::IndexResultWrite). The plain fields go to the screenshot row, the
// safe ones to its redaction-safe artifact row.
struct AppDatabaseIndexResultWrite {
    // Plain results; an absent value clears the stored one.
    std::optional<QString> ocrText;
    std::optional<QString> tagsJSON;
    std::optional<QString> ocrLinesJSON;
    std::optional<QString> salientRectJSON;
    std::optional<double> aestheticsScore;
    // True: store no feature print, whatever featurePrintData holds.
    bool clearFeaturePrint = false;
    // Absent: keep the stored feature print / embedding.
    std::optional<QByteArray> featurePrintData;
    std::optional<QByteArray> sentenceEmbeddingData;
    // Redaction-safe results; an absent value is stored as NULL.
    std::optional<QString> safeSearchText;
    std::optional<QString> safeTagsJSON;
    std::optional<QString> safeOcrLinesJSON;
    std::optional<QString> safeGeneratedName;
    std::optional<QByteArray> safeFeaturePrint;
    std::optional<QString> safeSalientRectJSON;
    std::optional<QByteArray> safeSentenceEmbedding;
    std::optional<QString> safeTablesJSON;
    std::optional<QString> safeBarcodesJSON;
};

} // namespace tessaly
