/*
 * Gives a recognised line its JSON form, its equality and its hash. Reading and writing share
 * three keys, all of them required, so a record lacking one is refused as a whole.
 */
#include "VisionTypes/OCRLine.h"

#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

namespace tessaly {

JsonValue OCRLine::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("text"), text);
    out.write(QStringLiteral("boundingBox"), boundingBox);
    out.write(QStringLiteral("confidence"), confidence);
    return out.take();
}

Result<OCRLine> OCRLine::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("OCRLine"));
    OCRLine line;
    in.read(u"text", line.text);
    in.read(u"boundingBox", line.boundingBox);
    in.read(u"confidence", line.confidence);
    if (!in.ok())
        return in.error();
    return line;
}

bool operator==(const OCRLine &a, const OCRLine &b)
{
    return textEquivalent(a.text, b.text) && a.boundingBox == b.boundingBox && a.confidence == b.confidence;
}

// Mixes in the same three fields the comparison uses, the text through its normal form, so
// precomposed and combining spellings of one word hash alike.
size_t qHash(const OCRLine &line, size_t seed) noexcept
{
    seed = hashCombine(seed, hashText(line.text));
    seed = hashCombine(seed, qHash(line.boundingBox));
    return hashCombine(seed, hashFloat(line.confidence));
}

} // namespace tessaly
