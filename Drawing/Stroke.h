#pragma once

#include "Core/Json.h"
#include "Core/Result.h"
#include "Drawing/CodableColor.h"
#include "Drawing/StrokePoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

// One annotation of the editor. A screenshot's annotations are an ordered array of strokes;
// the order is the drawing order.
class Stroke {
public:
    enum class Tool { select, pen, highlighter, arrow, shape, text, redact, crop, number, objectRedact };
    enum class RedactStyle { blur, pixelate, solid };
    enum class ShapeKind { rectangle, ellipse, line };

    // A run-length cell mask that limits a redaction to an object's outline: the box is cut
    // into columns x rows cells, listed row-major from the top-left; runs alternate
    // unmasked/masked starting with an unmasked run (which may be 0 long).
    struct RedactMask {
        static constexpr int64_t maxDimension = 128;
        static constexpr int64_t maxRunCount = 8192;

        int64_t columns = 0;
        int64_t rows = 0;
        std::vector<int64_t> runs;

        // nil (absent) when the cells cannot be represented or none is masked.
        static std::optional<RedactMask> fromCells(
            const std::vector<bool> &cells, int64_t columns, int64_t rows);
        // The row-major cells (true = masked), or absent when the mask is invalid.
        std::optional<std::vector<bool>> decodedCells() const;
        // columns and rows in 1...maxDimension, at most maxRunCount runs, none negative, and
        // the runs add up to columns x rows.
        bool isValid() const { return decodedCells().has_value(); }
        // Rectangles covering the masked cells of a box in a y-down space, stretches merged
        // along rows; absent when the mask is invalid or masks nothing.
        std::optional<std::vector<QRectF>> maskedRects(const QRectF &box) const;

        JsonValue toJson() const;
        // Never fails: anything unreadable becomes an (invalid) 0 x 0 mask.
        static RedactMask fromJson(const JsonValue &json);
        friend bool operator==(const RedactMask &, const RedactMask &) = default;
    };

    Stroke(QUuid id, std::vector<StrokePoint> points, CodableColor color, double lineWidth, Tool tool,
        std::optional<QString> text = std::nullopt, std::optional<RedactStyle> redactStyle = std::nullopt,
        std::optional<ShapeKind> shapeKind = std::nullopt, std::optional<bool> filled = std::nullopt,
        std::optional<RedactMask> redactMask = std::nullopt);

    const QUuid &id() const { return m_id; }
    std::vector<StrokePoint> points;
    CodableColor color;
    double lineWidth = 0;
    Tool tool = Tool::pen;
    std::optional<QString> text;
    std::optional<RedactStyle> redactStyle;
    std::optional<ShapeKind> shapeKind;
    std::optional<bool> filled;
    std::optional<RedactMask> redactMask;

    // True only for a stroke read with a tool string this version does not know. Such a
    // stroke reads as a pen stroke but may be a newer version's redaction: it keeps the
    // object it was read from and writes it back with its original tool, so the protection
    // survives any number of write-read cycles, moves and resizes.
    bool decodedUnknownTool() const { return m_unknownToolJson.has_value(); }

    // The stroke's object. Nothing can fail here; writeJson refuses non-finite numbers.
    JsonValue toJson() const;
    // Reads one stroke; fails when a required key is missing or mistyped.
    static Result<Stroke> fromJson(const JsonValue &json);

    // All fields, decodedUnknownTool and what an unknown-tool stroke keeps of its object
    // (its tool string and the keys this version does not know).
    friend bool operator==(const Stroke &a, const Stroke &b);

private:
    JsonValue unknownToolExtras() const;
    Result<void> readOptionalFields(const JsonValue &object);

    QUuid m_id;
    // The object an unknown-tool stroke was read from, written back with the current values
    // of the fields this version edits.
    std::optional<JsonValue> m_unknownToolJson;
};

// -0.0 and +0.0 hash alike, as they compare equal.
size_t qHash(const Stroke::RedactMask &mask, size_t seed = 0) noexcept;
size_t qHash(const Stroke &stroke, size_t seed = 0) noexcept;

QString toString(Stroke::Tool tool);
QString toString(Stroke::RedactStyle style);
QString toString(Stroke::ShapeKind kind);
// Exact, case-sensitive matches; absent otherwise.
std::optional<Stroke::Tool> toolFromRawValue(QStringView raw);
std::optional<Stroke::RedactStyle> redactStyleFromRawValue(QStringView raw);
std::optional<Stroke::ShapeKind> shapeKindFromRawValue(QStringView raw);
// Tolerant readers of one JSON string: an unknown string gives pen, blur or rectangle; a value
// that is not a string fails.
Result<Stroke::Tool> toolFromJson(const JsonValue &json);
Result<Stroke::RedactStyle> redactStyleFromJson(const JsonValue &json);
Result<Stroke::ShapeKind> shapeKindFromJson(const JsonValue &json);

// One element of a stored array: the stroke, or nothing when the element does not read as
// one (the reason is dropped on purpose, so one bad element never fails its array).
struct FailableStroke {
    std::optional<Stroke> stroke;

    static FailableStroke fromJson(const JsonValue &json);
};

// The tolerant reading of a stored array: every element that reads as a stroke, in order,
// and how many elements did not (so readers can tell the annotations were partly unreadable).
struct FailableStrokes {
    std::vector<Stroke> strokes;
    size_t droppedCount = 0;
};
// Fails only when the value is not an array.
Result<FailableStrokes> decodeFailableStrokes(const JsonValue &json);
// Parses stored annotation JSON text and reads it tolerantly; fails when the text is not JSON
// or not an array.
Result<FailableStrokes> decodeStrokesJSON(QByteArrayView utf8);

// Encodes strokes as the stored annotation JSON (compact array).
Result<QByteArray> encodeStrokesJSON(const std::vector<Stroke> &strokes);

// Whether stored annotation JSON must be treated as holding a redaction: absent or empty text
// gives false; text that is not an array of strokes, holds an unreadable element, a redact
// stroke or a stroke of an unknown tool gives true.
bool annotationsJSONHasRedactions(const std::optional<QString> &json);

} // namespace tessaly
