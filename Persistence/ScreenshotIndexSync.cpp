/*
 * Maps one index-sync record to and from JSON, reads it from a database row, and hashes it. The
 * state travels as raw text throughout: fromRow() and fromJson() store it unchecked, and it
 * becomes an enum value only when stateValue() is called. An unknown text is therefore kept and
 * written out again unchanged. The field list is spelled out separately in toJson(), fromJson(),
 * fromRow() and qHash(), so a new field has to be added to each by hand.
 */
#include "Persistence/ScreenshotIndexSync.h"

#include "Core/RawValueEnum.h"
#include "Persistence/Sql/SqlNamedRowReader.h"
#include "Persistence/Sql/SqlStatement.h"
#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

#include <cmath>

namespace tessaly {

// Ties each state to its stored text. The specialisation has to stand before the functions below
// that use it. Changing a text here would make rows already stored with the old one read as
// `local`.
template<>
struct RawValues<ScreenshotIndexSync::State> {
    static constexpr std::array values {
        std::pair { ScreenshotIndexSync::State::local, "local" },
        std::pair { ScreenshotIndexSync::State::sent, "sent" },
        std::pair { ScreenshotIndexSync::State::incoming, "incoming" },
        std::pair { ScreenshotIndexSync::State::adopted, "adopted" },
    };
};

// Takes the state as an enum and stores its text, so a record built this way starts with a known
// state.
ScreenshotIndexSync::ScreenshotIndexSync(QString screenshotId, int64_t contentKey, int64_t computedAt,
    int64_t payloadVersion, State state, std::optional<QByteArray> incomingPayload,
    std::optional<int64_t> featurePrintRevision, std::optional<int64_t> embeddingRevision,
    std::optional<QString> embeddingLanguage, int64_t quality)
    : screenshotId(std::move(screenshotId))
    , contentKey(contentKey)
    , computedAt(computedAt)
    , payloadVersion(payloadVersion)
    , state(toString(state))
    , incomingPayload(std::move(incomingPayload))
    , featurePrintRevision(featurePrintRevision)
    , embeddingRevision(embeddingRevision)
    , embeddingLanguage(std::move(embeddingLanguage))
    , quality(quality)
{
}

ScreenshotIndexSync::State ScreenshotIndexSync::stateValue() const
{
    // "Sent" with a capital, for example, matches no raw value and reads as `local`; the stored
    // text is not altered.
    return stateFromRawValue(state).value_or(State::local);
}

void ScreenshotIndexSync::setStateValue(State value)
{
    state = toString(value);
}

std::optional<ScreenshotIndexSync::State> ScreenshotIndexSync::stateFromRawValue(QStringView raw)
{
    return fromRawValue<State>(raw);
}

QString toString(ScreenshotIndexSync::State state)
{
    return rawValue(state);
}

// A record with none of its four optionals set writes six keys.
JsonValue ScreenshotIndexSync::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("screenshotId"), screenshotId);
    out.write(QStringLiteral("contentKey"), contentKey);
    out.write(QStringLiteral("computedAt"), computedAt);
    out.write(QStringLiteral("payloadVersion"), payloadVersion);
    out.write(QStringLiteral("state"), state);
    out.writeOptional(QStringLiteral("incomingPayload"), incomingPayload);
    out.writeOptional(QStringLiteral("featurePrintRevision"), featurePrintRevision);
    out.writeOptional(QStringLiteral("embeddingRevision"), embeddingRevision);
    out.writeOptional(QStringLiteral("embeddingLanguage"), embeddingLanguage);
    out.write(QStringLiteral("quality"), quality);
    return out.take();
}

Result<ScreenshotIndexSync> ScreenshotIndexSync::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("ScreenshotIndexSync"));
    ScreenshotIndexSync r;
    in.read(u"screenshotId", r.screenshotId);
    in.read(u"contentKey", r.contentKey);
    in.read(u"computedAt", r.computedAt);
    in.read(u"payloadVersion", r.payloadVersion);
    in.read(u"state", r.state);
    in.readOptional(u"incomingPayload", r.incomingPayload);
    in.readOptional(u"featurePrintRevision", r.featurePrintRevision);
    in.readOptional(u"embeddingRevision", r.embeddingRevision);
    in.readOptional(u"embeddingLanguage", r.embeddingLanguage);
    in.read(u"quality", r.quality);
    // Checked once after all reads, so a missing required key such as "quality" fails the whole
    // record.
    if (!in.ok())
        return in.error();
    return r;
}

ScreenshotIndexSync ScreenshotIndexSync::fromRow(const SqlStatement &row)
{
    SqlNamedRowReader in(row, QStringLiteral("screenshot_index_sync"));
    ScreenshotIndexSync r;
    r.screenshotId = in.requiredText("screenshotId");
    // The id has to be read before it can be handed to the reader, so this first column is read
    // without one.
    in.setRowId(r.screenshotId);
    r.contentKey = in.requiredInteger("contentKey");
    r.computedAt = in.requiredInteger("computedAt");
    r.payloadVersion = in.requiredInteger("payloadVersion");
    r.state = in.requiredText("state");
    // The optional columns use the readers that return an absent value, so NULL is accepted in
    // these four.
    r.incomingPayload = in.bytes("incomingPayload");
    r.featurePrintRevision = in.integer("featurePrintRevision");
    r.embeddingRevision = in.integer("embeddingRevision");
    r.embeddingLanguage = in.text("embeddingLanguage");
    r.quality = in.requiredInteger("quality");
    return r;
}

size_t qHash(ScreenshotIndexSync::State state, size_t seed) noexcept
{
    // Hashes the text, not the enum number, so the result equals the hash of the record's `state`
    // string under the same seed.
    return ::qHash(toString(state), seed);
}

size_t qHash(const ScreenshotIndexSync &r, size_t seed) noexcept
{
    // Each optional: a presence marker, then its value when present.
    const auto marked
        = [](bool present, size_t value) -> size_t { return present ? hashCombine(1, value) : 0; };
    // Folds in every field that operator== compares. Leaving one out would still keep equal
    // records at equal hashes and only cost more collisions.
    seed = hashCombine(seed, ::qHash(r.screenshotId));
    seed = hashCombine(seed, ::qHash(r.contentKey));
    seed = hashCombine(seed, ::qHash(r.computedAt));
    seed = hashCombine(seed, ::qHash(r.payloadVersion));
    seed = hashCombine(seed, ::qHash(r.state));
    // The presence test is repeated in the argument because arguments are evaluated before
    // marked() runs; without it an absent optional would be dereferenced. The marker keeps
    // "absent" (0) apart from a present value whose own hash is 0, which is combined with 1.
    seed = hashCombine(
        seed, marked(bool(r.incomingPayload), r.incomingPayload ? ::qHash(*r.incomingPayload) : 0));
    seed = hashCombine(seed,
        marked(bool(r.featurePrintRevision), r.featurePrintRevision ? ::qHash(*r.featurePrintRevision) : 0));
    seed = hashCombine(
        seed, marked(bool(r.embeddingRevision), r.embeddingRevision ? ::qHash(*r.embeddingRevision) : 0));
    seed = hashCombine(
        seed, marked(bool(r.embeddingLanguage), r.embeddingLanguage ? ::qHash(*r.embeddingLanguage) : 0));
    return hashCombine(seed, ::qHash(r.quality));
}

} // namespace tessaly
