/*
 * Converts one artifact record between its forms: a database row, keyed JSON and a hash value.
 * fromRow and fromJson each fill a default-constructed record field by field, and toJson writes
 * the same keys that fromJson reads. The status travels through all of them as raw text and
 * becomes an enum value only in statusValue, so the conversions neither check nor alter it. A new
 * field has to be added to toJson, fromJson, fromRow and qHash by hand, whereas the defaulted
 * equality picks it up by itself.
 */
#include "Persistence/ScreenshotIntelligenceArtifact.h"

#include "Core/RawValueEnum.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlNamedRowReader.h"
#include "Persistence/Sql/SqlStatement.h"
#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

#include <cmath>

namespace tessaly {

// These texts are both what setStatusValue stores and what statusFromRawValue accepts, so changing
// one makes rows already holding the old text read as pending.
template<>
struct RawValues<ScreenshotIntelligenceArtifact::Status> {
    static constexpr std::array values {
        std::pair { ScreenshotIntelligenceArtifact::Status::indexed, "indexed" },
        std::pair { ScreenshotIntelligenceArtifact::Status::pending, "pending" },
        std::pair { ScreenshotIntelligenceArtifact::Status::invalidated, "invalidated" },
    };
};

ScreenshotIntelligenceArtifact::Status ScreenshotIntelligenceArtifact::statusValue() const
{
    // The fallback affects only the returned value. With status "archived" this returns pending,
    // while the field and toJson still carry "archived".
    return statusFromRawValue(status).value_or(Status::pending);
}

void ScreenshotIntelligenceArtifact::setStatusValue(Status value)
{
    status = toString(value);
}

std::optional<ScreenshotIntelligenceArtifact::Status> ScreenshotIntelligenceArtifact::statusFromRawValue(
    QStringView raw)
{
    return fromRawValue<Status>(raw);
}

QString toString(ScreenshotIntelligenceArtifact::Status status)
{
    return rawValue(status);
}

JsonValue ScreenshotIntelligenceArtifact::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("screenshotId"), screenshotId);
    out.write(QStringLiteral("contentRevision"), contentRevision);
    out.write(QStringLiteral("intelligenceVersion"), intelligenceVersion);
    out.writeOptional(QStringLiteral("safeSearchText"), safeSearchText);
    out.writeOptional(QStringLiteral("safeTagsJSON"), safeTagsJSON);
    out.writeOptional(QStringLiteral("safeOcrLinesJSON"), safeOcrLinesJSON);
    out.writeOptional(QStringLiteral("safeBarcodesJSON"), safeBarcodesJSON);
    out.writeOptional(QStringLiteral("safeGeneratedName"), safeGeneratedName);
    out.writeOptional(QStringLiteral("safeFeaturePrint"), safeFeaturePrint);
    out.writeOptional(QStringLiteral("safeTablesJSON"), safeTablesJSON);
    out.write(QStringLiteral("tablesPending"), tablesPending);
    out.writeOptional(QStringLiteral("language"), language);
    out.write(QStringLiteral("status"), status);
    out.write(QStringLiteral("needsReindexing"), needsReindexing);
    out.write(QStringLiteral("updatedAt"), updatedAt);
    return out.take();
}

// The reads run without individual checks; the decoder is asked once at the end, and the partly
// filled record is dropped if it reports an error. An unknown status text is not refused here.
Result<ScreenshotIntelligenceArtifact> ScreenshotIntelligenceArtifact::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("ScreenshotIntelligenceArtifact"));
    ScreenshotIntelligenceArtifact a;
    in.read(u"screenshotId", a.screenshotId);
    in.read(u"contentRevision", a.contentRevision);
    in.read(u"intelligenceVersion", a.intelligenceVersion);
    in.readOptional(u"safeSearchText", a.safeSearchText);
    in.readOptional(u"safeTagsJSON", a.safeTagsJSON);
    in.readOptional(u"safeOcrLinesJSON", a.safeOcrLinesJSON);
    in.readOptional(u"safeBarcodesJSON", a.safeBarcodesJSON);
    in.readOptional(u"safeGeneratedName", a.safeGeneratedName);
    in.readOptional(u"safeFeaturePrint", a.safeFeaturePrint);
    in.readOptional(u"safeTablesJSON", a.safeTablesJSON);
    in.read(u"tablesPending", a.tablesPending);
    in.readOptional(u"language", a.language);
    in.read(u"status", a.status);
    in.read(u"needsReindexing", a.needsReindexing);
    in.read(u"updatedAt", a.updatedAt);
    if (!in.ok())
        return in.error();
    return a;
}

ScreenshotIntelligenceArtifact ScreenshotIntelligenceArtifact::fromRow(const SqlStatement &row)
{
    SqlNamedRowReader in(row, QStringLiteral("screenshot_intelligence_artifact"));
    ScreenshotIntelligenceArtifact a;
    a.screenshotId = in.requiredText("screenshotId");
    // Set as soon as the id is known, so that errors in the columns below can name the row. An
    // error in the id itself comes before this.
    in.setRowId(a.screenshotId);
    a.contentRevision = in.requiredInteger("contentRevision");
    a.intelligenceVersion = in.requiredInteger("intelligenceVersion");
    a.safeSearchText = in.text("safeSearchText");
    a.safeTagsJSON = in.text("safeTagsJSON");
    a.safeOcrLinesJSON = in.text("safeOcrLinesJSON");
    a.safeBarcodesJSON = in.text("safeBarcodesJSON");
    a.safeGeneratedName = in.text("safeGeneratedName");
    a.safeFeaturePrint = in.bytes("safeFeaturePrint");
    a.safeTablesJSON = in.text("safeTablesJSON");
    a.tablesPending = in.boolean("tablesPending");
    a.language = in.text("language");
    a.status = in.requiredText("status");
    a.needsReindexing = in.boolean("needsReindexing");
    // Uses the same conversion as the screenshot rows, so numeric seconds are accepted besides
    // date text. NULL gives no date and is reported as corrupt.
    const std::optional<QDateTime> updatedAt = ScreenshotRow::dateFromValue(in.value("updatedAt"));
    if (!updatedAt)
        in.corrupt("updatedAt", QStringLiteral("is not a date"));
    // Relies on corrupt throwing: without a date, this dereference must not be reached.
    a.updatedAt = *updatedAt;
    return a;
}

// Covers the same fields that equality compares, so equal records get equal hashes.
size_t qHash(const ScreenshotIntelligenceArtifact &a, size_t seed) noexcept
{
    // Mixing in 1 for a present value keeps an empty text apart from an absent one, which
    // contributes a plain 0. The two are unequal under operator==, so they should not collide by
    // design.
    const auto text = [](const std::optional<QString> &value) -> size_t {
        return value ? hashCombine(1, ::qHash(*value)) : 0;
    };
    seed = hashCombine(seed, ::qHash(a.screenshotId));
    seed = hashCombine(seed, ::qHash(a.contentRevision));
    seed = hashCombine(seed, ::qHash(a.intelligenceVersion));
    seed = hashCombine(seed, text(a.safeSearchText));
    seed = hashCombine(seed, text(a.safeTagsJSON));
    seed = hashCombine(seed, text(a.safeOcrLinesJSON));
    seed = hashCombine(seed, text(a.safeBarcodesJSON));
    seed = hashCombine(seed, text(a.safeGeneratedName));
    seed = hashCombine(seed, a.safeFeaturePrint ? hashCombine(1, ::qHash(*a.safeFeaturePrint)) : 0);
    seed = hashCombine(seed, text(a.safeTablesJSON));
    seed = hashCombine(seed, ::qHash(a.tablesPending));
    seed = hashCombine(seed, text(a.language));
    seed = hashCombine(seed, ::qHash(a.status));
    seed = hashCombine(seed, ::qHash(a.needsReindexing));
    return hashCombine(seed, ::qHash(a.updatedAt));
}

} // namespace tessaly
