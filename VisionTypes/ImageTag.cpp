/*
 * Converts a tag to and from a JSON object with two keys, and bases equality and hashing on the
 * same two fields.
 */
#include "VisionTypes/ImageTag.h"

#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

namespace tessaly {

JsonValue ImageTag::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("identifier"), identifier);
    out.write(QStringLiteral("confidence"), confidence);
    return out.take();
}

Result<ImageTag> ImageTag::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("ImageTag"));
    ImageTag tag;
    in.read(u"identifier", tag.identifier);
    in.read(u"confidence", tag.confidence);
    // Checked once after both reads, so a tag is returned only if neither failed.
    if (!in.ok())
        return in.error();
    return tag;
}

bool operator==(const ImageTag &a, const ImageTag &b)
{
    return textEquivalent(a.identifier, b.identifier) && a.confidence == b.confidence;
}

size_t qHash(const ImageTag &tag, size_t seed) noexcept
{
    // Covers the same fields as operator==; equal tags must hash equally, so change the two
    // together.
    seed = hashCombine(seed, hashText(tag.identifier));
    return hashCombine(seed, hashFloat(tag.confidence));
}

} // namespace tessaly
