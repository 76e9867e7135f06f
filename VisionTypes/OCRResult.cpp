/*
 * Converts the text recognised in one image to and from JSON, and compares and hashes it, leaving
 * each line's own part to OCRLine.
 */
#include "VisionTypes/OCRResult.h"

#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

namespace tessaly {

const OCRResult &OCRResult::empty()
{
    static const OCRResult instance;
    return instance;
}

JsonValue OCRResult::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("fullText"), fullText);
    out.write(QStringLiteral("lines"), lines);
    return out.take();
}

// One bad line fails the whole result, and the message shows the path to it, as in: OCRResult:
// "lines": [1]: OCRLine: missing required key "text".
Result<OCRResult> OCRResult::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("OCRResult"));
    OCRResult result;
    in.read(u"fullText", result.fullText);
    in.read(u"lines", result.lines);
    if (!in.ok())
        return in.error();
    return result;
}

bool operator==(const OCRResult &a, const OCRResult &b)
{
    return textEquivalent(a.fullText, b.fullText) && a.lines == b.lines;
}

// The lines are mixed in by position, matching the order-sensitive comparison.
size_t qHash(const OCRResult &result, size_t seed) noexcept
{
    seed = hashCombine(seed, hashText(result.fullText));
    seed = hashCombine(seed, result.lines.size());
    for (const OCRLine &line : result.lines)
        seed = hashCombine(seed, qHash(line));
    return seed;
}

} // namespace tessaly
