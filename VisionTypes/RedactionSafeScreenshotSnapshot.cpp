/*
 * Builds a copy of a screenshot's data that leaves out what its redaction strokes cover. The
 * constructor turns the strokes into rectangles, sets the flags from them, and then fills the safe
 * fields: everything when nothing is redacted, just the uncovered text lines when something is,
 * and nothing when the covered area cannot be determined. withImage builds on that result and adds
 * picture bytes, rendered anew if there are redactions. A revision key made from the same input
 * identifies the state the snapshot was taken from. The rest is the JSON form, equality and hash.
 */
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include "Core/Uuid.h"
#include "Drawing/DisplayPicture.h"
#include "Drawing/PictureFormatHint.h"
#include "Drawing/StrokeRenderer.h"
#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessaly {

namespace {

// The covered areas, or a flag that they cannot be determined. When the flag is set the list is
// empty, so callers must check the flag before reading an empty list as "no redactions".
struct Geometry {
    std::vector<Rect> rects;
    bool unresolvable = false;
};

Geometry redactionGeometry(const std::optional<std::vector<Stroke>> &strokes)
{
    if (!strokes)
        return {};
    // An unknown tool may be a newer version's redaction: nothing can be trusted then.
    for (const Stroke &stroke : *strokes) {
        // Checked for all strokes before any rectangle is collected, so one unknown tool anywhere
        // discards the whole geometry, even beside valid redactions.
        if (stroke.decodedUnknownTool())
            return { {}, true };
    }
    Geometry geometry;
    for (const Stroke &stroke : *strokes) {
        if (stroke.tool != Stroke::Tool::redact)
            continue;
        // A redaction without two points has no opposite corners. Skipping it would let the
        // content it was meant to hide pass as uncovered.
        if (stroke.points.size() < 2)
            return { {}, true };
        // The first and last points are opposite corners, in either order; points between them are
        // ignored. From (0.75, 0.5) to (0.25, 0.25) gives x 0.25, y 0.25, width 0.5, height 0.25.
        const auto &first = stroke.points.front();
        const auto &last = stroke.points.back();
        geometry.rects.push_back({ std::min(first.x, last.x), std::min(first.y, last.y),
            std::abs(last.x - first.x), std::abs(last.y - first.y) });
    }
    return geometry;
}

// The box in the top-left space of the redaction rects.
Rect flipped(const Rect &bottomLeft)
{
    const Rect box = bottomLeft.standardized();
    // The box's upper edge becomes its new origin: y 0.5 with height 0.25 ends at 0.75, so the
    // flipped y is 0.25.
    return { box.x, 1 - (box.y + box.height), box.width, box.height };
}

// Overlap of positive area or of a degenerate box lying strictly inside; shared edges and
// corners do not count.
bool intersects(const Rect &a, const Rect &b)
{
    const Rect r = a.standardized();
    const Rect s = b.standardized();
    // The comparisons are strict: spans 0 to 0.5 and 0.5 to 1 only touch and do not overlap, while
    // a zero-width box at 0.3 does lie within 0.2 to 0.4.
    return r.x < s.x + s.width && s.x < r.x + r.width && r.y < s.y + s.height && s.y < r.y + r.height;
}

// Seconds since 1970 in plain decimal notation, always with a fraction: 1500 ms gives "1.5", and
// 2000 ms gives "2", completed to "2.0". An absent date reads the same as the epoch itself.
QString secondsText(const std::optional<QDateTime> &date)
{
    if (!date)
        return QStringLiteral("0.0");
    const double seconds = double(date->toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

bool hasVisibleText(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

} // namespace

// Joins seven parts with colons: the UUID, the first 8 hash bytes as 16 hex digits, the edit time,
// the revision, the stroke count, the redaction count and the unreadable flag. Strokes enter by
// count alone, so moving one changes the key only through the edit time or revision. Absent
// strokes and an empty list both count as 0.
QString RedactionSafeScreenshotSnapshot::revisionKey(const QUuid &id, const QByteArray &sha256,
    const std::optional<QDateTime> &editedAt, int64_t contentRevision,
    const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable)
{
    const auto strokeCount = strokes ? strokes->size() : 0;
    const auto redactCount = strokes ? std::count_if(strokes->begin(), strokes->end(),
                                 [](const Stroke &s) { return s.tool == Stroke::Tool::redact; })
                                     : 0;
    return QStringList { uuidText(id), QString::fromLatin1(sha256.left(8).toHex()), secondsText(editedAt),
        QString::number(contentRevision), QString::number(strokeCount), QString::number(redactCount),
        annotationsUnreadable ? QStringLiteral("true") : QStringLiteral("false") }
        .join(QLatin1Char(':'));
}

RedactionSafeScreenshotSnapshot::RedactionSafeScreenshotSnapshot(const Screenshot &s)
    : RedactionSafeScreenshotSnapshot(
        Parts { s.id(), s.sha256, s.createdAt, s.editedAt, s.contentRevision, s.ocrText, s.tags, s.ocrLines,
            s.generatedName, s.featurePrint, s.annotations, s.annotationsUnreadable })
{
}

// The flags and rectangles must be set before the lines are filtered, because isBoxReadable reads
// them from this object.
RedactionSafeScreenshotSnapshot::RedactionSafeScreenshotSnapshot(const Parts &p)
    : id(p.id)
    , sha256(p.sha256)
    , createdAt(p.createdAt)
    , editedAt(p.editedAt)
    , contentRevisionInt(p.contentRevision)
    , contentRevision(
          revisionKey(p.id, p.sha256, p.editedAt, p.contentRevision, p.strokes, p.annotationsUnreadable))
    , annotationsUnreadable(p.annotationsUnreadable)
{
    const Geometry geometry = redactionGeometry(p.strokes);
    // Unreadable annotations count as redacted, so this can be true while redactionRects is empty.
    hasRedactions = p.annotationsUnreadable || !geometry.rects.empty() || geometry.unresolvable;
    isGeometryUnresolvable = p.annotationsUnreadable || geometry.unresolvable;
    redactionRects = geometry.rects;

    // Leaves every safe field absent, since no line can be shown to be uncovered.
    if (isGeometryUnresolvable)
        return;
    if (!hasRedactions) {
        // Text of nothing but white space is left absent, as is an empty tag list below; lines,
        // name and feature print are passed on as they come.
        if (hasVisibleText(p.ocrText))
            safeText = p.ocrText;
        safeLines = p.ocrLines;
        if (p.tags && !p.tags->empty())
            safeTags = p.tags;
        safeGeneratedName = p.generatedName;
        safeFeaturePrint = p.featurePrint;
        return;
    }
    // Redacted: tags, name and feature print describe the whole image and are withheld; the
    // lines are the only source of safe text.
    if (!p.ocrLines || p.ocrLines->empty())
        return;
    std::vector<OCRLine> kept;
    for (const OCRLine &line : *p.ocrLines) {
        // A line is kept or dropped whole: an overlap with part of its box removes all of its
        // text.
        if (isBoxReadable(line.boundingBox))
            kept.push_back(line);
    }
    // The text is rebuilt from the kept lines, in their order, because the full recognised text
    // would still contain the covered words.
    if (!kept.empty()) {
        QStringList texts;
        for (const OCRLine &line : kept)
            texts.append(line.text);
        safeText = texts.join(QLatin1Char('\n'));
    }
    // Set even when no line is left: an empty list then means that all lines were covered, while
    // safeText stays absent.
    safeLines = std::move(kept);
}

bool RedactionSafeScreenshotSnapshot::isBoxReadable(const Rect &bottomLeftBox) const
{
    // A snapshot read from JSON carries the two flags independently, so both are tested. Without
    // this, an empty rectangle list would make every box readable.
    if (annotationsUnreadable || isGeometryUnresolvable)
        return false;
    const Rect box = flipped(bottomLeftBox);
    return std::none_of(redactionRects.begin(), redactionRects.end(),
        [&](const Rect &rect) { return intersects(box, rect); });
}

// Absent means no usable picture could be made; the caller does not get a snapshot with the image
// field merely left out.
std::optional<RedactionSafeScreenshotSnapshot> RedactionSafeScreenshotSnapshot::withImage(
    const Screenshot &screenshot, const std::optional<QByteArray> &imageData)
{
    RedactionSafeScreenshotSnapshot snapshot(screenshot);
    if (snapshot.isGeometryUnresolvable || !imageData || imageData->isEmpty())
        return std::nullopt;
    if (!snapshot.hasRedactions) {
        // With nothing to hide, the stored bytes are passed on unchanged, without decoding them.
        snapshot.safeImageData = imageData;
        return snapshot;
    }
    // QBuffer needs a byte array it can point to, and the reader needs the buffer, so both must
    // live until the read is done.
    QByteArray bytes = *imageData;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    // Must precede the read: it turns the picture upright according to the orientation stored in
    // its metadata.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // The same picture the library's thumbnails show.
    const std::optional<QImage> picture
        = DisplayPicture::render(image, screenshot.annotations, screenshot.annotationsUnreadable);
    if (!picture)
        return std::nullopt;
    auto png = StrokeRenderer::pngData(*picture);
    if (!png)
        return std::nullopt;
    // From here on the snapshot holds the PNG of the rendered picture, never the original bytes.
    snapshot.safeImageData = std::move(png);
    return snapshot;
}

JsonValue RedactionSafeScreenshotSnapshot::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("id"), id);
    out.write(QStringLiteral("sha256"), sha256);
    out.write(QStringLiteral("createdAt"), createdAt);
    out.writeOptional(QStringLiteral("editedAt"), editedAt);
    out.write(QStringLiteral("contentRevisionInt"), contentRevisionInt);
    out.write(QStringLiteral("contentRevision"), contentRevision);
    out.write(QStringLiteral("hasRedactions"), hasRedactions);
    out.write(QStringLiteral("annotationsUnreadable"), annotationsUnreadable);
    out.write(QStringLiteral("isGeometryUnresolvable"), isGeometryUnresolvable);
    out.write(QStringLiteral("redactionRects"), redactionRects);
    out.writeOptional(QStringLiteral("safeText"), safeText);
    out.writeOptional(QStringLiteral("safeLines"), safeLines);
    out.writeOptional(QStringLiteral("safeTags"), safeTags);
    out.writeOptional(QStringLiteral("safeGeneratedName"), safeGeneratedName);
    out.writeOptional(QStringLiteral("safeFeaturePrint"), safeFeaturePrint);
    out.writeOptional(QStringLiteral("safeImageData"), safeImageData);
    return out.take();
}

// Flags, rectangles and safe fields are taken as stored; nothing is derived again from strokes,
// which the JSON does not carry. The optional fields may be missing, the others may not.
Result<RedactionSafeScreenshotSnapshot> RedactionSafeScreenshotSnapshot::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("RedactionSafeScreenshotSnapshot"));
    RedactionSafeScreenshotSnapshot s;
    in.read(u"id", s.id);
    in.read(u"sha256", s.sha256);
    in.read(u"createdAt", s.createdAt);
    in.readOptional(u"editedAt", s.editedAt);
    in.read(u"contentRevisionInt", s.contentRevisionInt);
    in.read(u"contentRevision", s.contentRevision);
    in.read(u"hasRedactions", s.hasRedactions);
    in.read(u"annotationsUnreadable", s.annotationsUnreadable);
    in.read(u"isGeometryUnresolvable", s.isGeometryUnresolvable);
    in.read(u"redactionRects", s.redactionRects);
    in.readOptional(u"safeText", s.safeText);
    in.readOptional(u"safeLines", s.safeLines);
    in.readOptional(u"safeTags", s.safeTags);
    in.readOptional(u"safeGeneratedName", s.safeGeneratedName);
    in.readOptional(u"safeFeaturePrint", s.safeFeaturePrint);
    in.readOptional(u"safeImageData", s.safeImageData);
    if (!in.ok())
        return in.error();
    return s;
}

// An absent field equals only an absent one, so missing lines differ from an empty list.
// Rectangles compare by area covered, not by how they are written.
bool operator==(const RedactionSafeScreenshotSnapshot &a, const RedactionSafeScreenshotSnapshot &b)
{
    return a.id == b.id && a.sha256 == b.sha256 && a.createdAt == b.createdAt && a.editedAt == b.editedAt
        && a.contentRevisionInt == b.contentRevisionInt && a.contentRevision == b.contentRevision
        && a.hasRedactions == b.hasRedactions && a.annotationsUnreadable == b.annotationsUnreadable
        && a.isGeometryUnresolvable == b.isGeometryUnresolvable && a.redactionRects == b.redactionRects
        && a.safeText == b.safeText && a.safeLines == b.safeLines && a.safeTags == b.safeTags
        && a.safeGeneratedName == b.safeGeneratedName && a.safeFeaturePrint == b.safeFeaturePrint
        && a.safeImageData == b.safeImageData;
}

size_t qHash(const RedactionSafeScreenshotSnapshot &s, size_t seed) noexcept
{
    seed = hashCombine(seed, qHash(s.id));
    seed = hashCombine(seed, qHash(s.sha256));
    seed = hashCombine(seed, qHash(s.createdAt));
    seed = hashCombine(seed, s.editedAt ? qHash(*s.editedAt) : 0);
    seed = hashCombine(seed, hashText(s.contentRevision));
    seed = hashCombine(seed, size_t(s.contentRevisionInt));
    // Packs the three flags into one number, a bit each: redacted and unresolvable but not
    // unreadable gives 1 + 4 = 5.
    seed = hashCombine(seed,
        size_t(s.hasRedactions) | size_t(s.annotationsUnreadable) << 1
            | size_t(s.isGeometryUnresolvable) << 2);
    for (const Rect &rect : s.redactionRects)
        seed = hashCombine(seed, qHash(rect));
    seed = hashCombine(seed, s.safeText ? hashText(*s.safeText) : 0);
    // Absent and empty lists add nothing and so hash alike though they compare unequal, which a
    // hash may do; equal snapshots must never hash differently.
    for (const OCRLine &line : s.safeLines.value_or(std::vector<OCRLine> {}))
        seed = hashCombine(seed, qHash(line));
    for (const QString &tag : s.safeTags.value_or(std::vector<QString> {}))
        seed = hashCombine(seed, hashText(tag));
    seed = hashCombine(seed, s.safeGeneratedName ? hashText(*s.safeGeneratedName) : 0);
    seed = hashCombine(seed, s.safeFeaturePrint ? qHash(*s.safeFeaturePrint) : 0);
    return hashCombine(seed, s.safeImageData ? qHash(*s.safeImageData) : 0);
}

} // namespace tessaly
