#pragma once

#include "Core/Json.h"
#include "Core/Result.h"
#include "Drawing/Stroke.h"
#include "VisionTypes/OCRLine.h"
#include "VisionTypes/Rect.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

// The view of one screenshot that all derived work reads (search text, tags, names, donations,
// exports, prompts): its identity and revision, and its content with whatever lies under a
// redaction withheld. Whenever the redaction geometry cannot be trusted (unreadable annotations,
// a stroke of an unknown tool, a redaction with fewer than two points) it fails closed: every
// content-derived value is withheld, no image is produced and no barcode passes.
//
// A plain value built on any thread; never touches the database or the disk. Redaction rects are
// normalised with a top-left origin (the space of stroke points); recognised-text and barcode
// boxes are normalised with a bottom-left origin and are flipped before they are compared.
class RedactionSafeScreenshotSnapshot {
public:
    QUuid id;
    QByteArray sha256;
    QDateTime createdAt;
    std::optional<QDateTime> editedAt;
    int64_t contentRevisionInt = 0;
    QString contentRevision;
    bool hasRedactions = false;
    bool annotationsUnreadable = false;
    bool isGeometryUnresolvable = false;
    std::vector<Rect> redactionRects;
    std::optional<QString> safeText;
    std::optional<std::vector<OCRLine>> safeLines;
    std::optional<std::vector<QString>> safeTags;
    std::optional<QString> safeGeneratedName;
    std::optional<QByteArray> safeFeaturePrint;
    std::optional<QByteArray> safeImageData;

    // The parts of a screenshot the snapshot reads.
    struct Parts {
        QUuid id;
        QByteArray sha256;
        QDateTime createdAt;
        std::optional<QDateTime> editedAt;
        int64_t contentRevision = 0;
        std::optional<QString> ocrText;
        std::optional<std::vector<QString>> tags;
        std::optional<std::vector<OCRLine>> ocrLines;
        std::optional<QString> generatedName;
        std::optional<QByteArray> featurePrint;
        std::optional<std::vector<Stroke>> strokes;
        bool annotationsUnreadable = false;
    };

    RedactionSafeScreenshotSnapshot() = default;
    explicit RedactionSafeScreenshotSnapshot(const Screenshot &screenshot);
    explicit RedactionSafeScreenshotSnapshot(const Parts &parts);
    // The snapshot with a safe image made from the screenshot's image bytes: the bytes unchanged
    // without redactions, else every stroke flattened onto the decoded image as PNG. Absent when
    // the geometry is unresolvable, the bytes are empty or undecodable, or rendering fails.
    static std::optional<RedactionSafeScreenshotSnapshot> withImage(
        const Screenshot &screenshot, const std::optional<QByteArray> &imageData);

    // The revision key: id, digest prefix, edit time, revision, stroke count, redaction count and
    // the unreadable flag joined by ":".
    static QString revisionKey(const QUuid &id, const QByteArray &sha256,
        const std::optional<QDateTime> &editedAt, int64_t contentRevision,
        const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable);

    // Whether a recognised box (bottom-left origin) may be read: false when it overlaps a
    // redaction, and for every box when the geometry cannot be trusted.
    bool isBoxReadable(const Rect &bottomLeftBox) const;
    // The barcodes (anything with a bottom-left `boundingBox`) that may be read, in order.
    template<class Barcode>
    std::vector<Barcode> safeBarcodes(const std::vector<Barcode> &barcodes) const
    {
        if (annotationsUnreadable || isGeometryUnresolvable)
            return {};
        if (!hasRedactions || redactionRects.empty())
            return barcodes;
        std::vector<Barcode> kept;
        for (const Barcode &barcode : barcodes) {
            if (isBoxReadable(barcode.boundingBox))
                kept.push_back(barcode);
        }
        return kept;
    }

    JsonValue toJson() const;
    static Result<RedactionSafeScreenshotSnapshot> fromJson(const JsonValue &json);

    friend bool operator==(
        const RedactionSafeScreenshotSnapshot &a, const RedactionSafeScreenshotSnapshot &b);
};

size_t qHash(const RedactionSafeScreenshotSnapshot &snapshot, size_t seed = 0) noexcept;

} // namespace tessaly
