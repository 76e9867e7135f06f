/*
 * Normalises rectangles, carries them as nested JSON arrays, and compares and hashes them.
 * Comparison and hash both start from the standardized form, which keeps equal rectangles hashing
 * alike.
 */
#include "VisionTypes/Rect.h"

#include "VisionTypes/RecordEquality.h"

namespace tessaly {

Rect Rect::standardized() const
{
    Rect result = *this;
    if (result.width < 0) {
        // The origin moves while the width is still negative: x 5 with width -2 becomes x 3 with
        // width 2. Negating first would move it the wrong way.
        result.x += result.width;
        result.width = -result.width;
    }
    if (result.height < 0) {
        result.y += result.height;
        result.height = -result.height;
    }
    return result;
}

// Writes the values as they are, so a negative extent survives a round trip.
JsonValue Rect::toJson() const
{
    return JsonValue(JsonValue::Array {
        JsonValue(JsonValue::Array { x, y }), JsonValue(JsonValue::Array { width, height }) });
}

namespace {

// Reads one [a, b] pair. Like the format's original reader, elements after the second are
// not looked at.
bool readPair(const JsonValue &json, double &first, double &second)
{
    const JsonValue::Array *pair = json.toArray();
    if (!pair || pair->size() < 2)
        return false;
    const std::optional<double> a = (*pair)[0].toDouble();
    const std::optional<double> b = (*pair)[1].toDouble();
    if (!a || !b)
        return false;
    // The outputs are set once both numbers are known to be good, so a failed pair leaves them
    // untouched.
    first = *a;
    second = *b;
    return true;
}

} // namespace

Result<Rect> Rect::fromJson(const JsonValue &json)
{
    const JsonValue::Array *parts = json.toArray();
    // May be half filled when the second pair fails; it is then dropped in favour of the error.
    Rect rect;
    if (!parts || parts->size() < 2 || !readPair((*parts)[0], rect.x, rect.y)
        || !readPair((*parts)[1], rect.width, rect.height)) {
        return makeError(QStringLiteral("expected a rectangle [[x, y], [width, height]]"));
    }
    return rect;
}

bool operator==(const Rect &a, const Rect &b)
{
    // After standardizing, the values are compared exactly, with no tolerance.
    const Rect l = a.standardized();
    const Rect r = b.standardized();
    return l.x == r.x && l.y == r.y && l.width == r.width && l.height == r.height;
}

size_t qHash(const Rect &rect, size_t seed) noexcept
{
    const Rect s = rect.standardized();
    seed = hashCombine(seed, hashDouble(s.x));
    seed = hashCombine(seed, hashDouble(s.y));
    seed = hashCombine(seed, hashDouble(s.width));
    return hashCombine(seed, hashDouble(s.height));
}

} // namespace tessaly
