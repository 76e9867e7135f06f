#pragma once

#include "VisionTypes/OCRLine.h"
#include "VisionTypes/Rect.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

// The results of indexing one screenshot, as one device hands them to the user's other
// devices so that they need not recognise text, classify and embed again. On the wire: a
// binary property list (keys = field names, absent optionals left out) compressed as LZFSE.
struct IndexSyncPayload {
    static constexpr int64_t currentVersion = 1;
    // Largest compressed payload that travels inside the cloud record, and as a file asset.
    static constexpr qint64 inlineByteLimit = 65536;
    static constexpr qint64 assetByteLimit = 10485760;
    // Decompression of a received payload stops here; anything larger is not a usable payload.
    static constexpr qsizetype maxDecompressedBytes = qsizetype(64) << 20;

    // What produced the results: a higher quality wins over a lower one.
    struct Quality {
        // Set on the packed quality of results from a forced fresh indexing pass; not part of
        // the quality itself.
        static constexpr int64_t forcedFreshFlag = int64_t(1) << 62;

        int64_t osMajorVersion = 0;
        bool appleIntelligenceAvailable = false;
        QString ocrRecognitionLevel; // "accurate" or "fast"; other text ranks as unknown

        Quality() = default;
        Quality(int64_t osMajorVersion, bool appleIntelligenceAvailable, QString ocrRecognitionLevel);

        // The stored form: bits 0-15 level code (2 accurate, 1 fast, 0 other), bit 16 language
        // model available, bits 32-61 (63 as the sign) the system version; bit 62 stays clear.
        int64_t packed() const;
        // Reads the stored form back; the forced-fresh bit and bits 17-31 are ignored, a level
        // code other than 1 or 2 reads as "unknown".
        static Quality fromPacked(int64_t packed);

        // "accurate" 2, "fast" 1, anything else 0.
        int levelRank() const;

        static bool hasForcedFreshFlag(int64_t packed) { return (packed & forcedFreshFlag) != 0; }
        static int64_t settingForcedFreshFlag(int64_t packed) { return packed | forcedFreshFlag; }
        static int64_t clearingForcedFreshFlag(int64_t packed) { return packed & ~forcedFreshFlag; }

        // Equal when all three fields are; the level compares as text.
        friend bool operator==(const Quality &a, const Quality &b) = default;
        // By system version, then language model availability (false first), then level rank.
        friend bool operator<(const Quality &a, const Quality &b);
        friend bool operator>(const Quality &a, const Quality &b) { return b < a; }
        friend bool operator<=(const Quality &a, const Quality &b) { return !(b < a); }
        friend bool operator>=(const Quality &a, const Quality &b) { return !(a < b); }
    };

    // How a compressed payload travels; in order of size.
    enum class StorageTier {
        inline_, // inside the cloud record ("inline"; the name is a C++ keyword)
        asset, // as a separate file asset of the record
        tooLarge, // not sent; the payload stays on this device
    };

    int64_t version = currentVersion;
    QString ocrText;
    std::vector<OCRLine> ocrLines;
    std::optional<std::vector<QString>> tags;
    std::optional<Rect> salientRect;
    std::optional<double> aestheticsScore;
    std::optional<QByteArray> featurePrint;
    std::optional<int64_t> featurePrintRevision;
    std::optional<QByteArray> sentenceEmbedding;
    std::optional<int64_t> embeddingRevision;
    std::optional<QString> embeddingLanguage;
    std::optional<QString> tablesJSON; // JSON text of an array of DocumentTable objects
    std::optional<QString> barcodesJSON; // JSON text of an array of decoded barcodes
    int64_t osMajorVersion = 0;
    bool appleIntelligenceAvailable = false;
    QString ocrRecognitionLevel;

    IndexSyncPayload() = default;
    IndexSyncPayload(int64_t version, QString ocrText, std::vector<OCRLine> ocrLines,
        std::optional<std::vector<QString>> tags, std::optional<Rect> salientRect,
        std::optional<double> aestheticsScore, std::optional<QByteArray> featurePrint,
        std::optional<int64_t> featurePrintRevision, std::optional<QByteArray> sentenceEmbedding,
        std::optional<int64_t> embeddingRevision, std::optional<QString> embeddingLanguage,
        std::optional<QString> tablesJSON, std::optional<QString> barcodesJSON, int64_t osMajorVersion,
        bool appleIntelligenceAvailable, QString ocrRecognitionLevel);

    Quality quality() const;

    // The wire bytes, or absent when the property list cannot be written.
    std::optional<QByteArray> encodeCompressed() const;
    // A payload from wire bytes, or absent when they are not LZFSE, decompress to more than
    // maxDecompressedBytes, are not a property list of this record, or carry a later version.
    static std::optional<IndexSyncPayload> decode(QByteArrayView compressed);

    // The tier of a compressed payload of byteCount bytes.
    static StorageTier storageTier(qint64 byteCount);

    friend bool operator==(const IndexSyncPayload &a, const IndexSyncPayload &b);
};

// Whether ranking key A (a packed quality with its computation time in milliseconds since
// 1970) ranks strictly above key B. Without forced-fresh flags the better quality wins and the
// newer time breaks a tie; a flagged key wins over any older key and over an unflagged key of
// the same time; an older key beats a newer one only by strictly better quality and only when
// the newer one is not flagged.
bool compareIndexPayloadKeys(int64_t qualityA, int64_t computedAtA, int64_t qualityB, int64_t computedAtB);

} // namespace tessaly
