#include "Persistence/ScreenshotIntelligenceArtifact.h"

#include "Core/RawValueEnum.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/Sql/SqlStatement.h"
#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

#include <sqlite3.h>

#include <cmath>

namespace tessaly {

template<>
struct RawValues<ScreenshotIntelligenceArtifact::Status> {
    static constexpr std::array values {
        std::pair { ScreenshotIntelligenceArtifact::Status::indexed, "indexed" },
        std::pair { ScreenshotIntelligenceArtifact::Status::pending, "pending" },
        std::pair { ScreenshotIntelligenceArtifact::Status::invalidated, "invalidated" },
    };
};

namespace {

// Column access by name for a statement that may select only some of the columns.
class ArtifactRowReader {
public:
    explicit ArtifactRowReader(const SqlStatement &row)
        : m_row(row)
    {
    }

    SqlValue value(const char *name) const
    {
        const QString key = QString::fromLatin1(name);
        for (int i = 0; i < m_row.columnCount(); ++i) {
            if (m_row.columnName(i).compare(key, Qt::CaseInsensitive) == 0)
                return m_row.value(i);
        }
        return {};
    }

    [[noreturn]] void corrupt(const char *name, const QString &problem) const
    {
        throw SqlError(SQLITE_ERROR,
            QStringLiteral("screenshot_intelligence_artifact %1: column %2 %3")
                .arg(m_id, QLatin1String(name), problem));
    }

    std::optional<QString> text(const char *name) const
    {
        const SqlValue v = value(name);
        switch (v.type()) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Text:
            return v.toText();
        case SqlValue::Type::Blob:
            return QString::fromUtf8(v.toBlob());
        default:
            corrupt(name, QStringLiteral("holds a number where text is expected"));
        }
    }

    std::optional<QByteArray> bytes(const char *name) const
    {
        const SqlValue v = value(name);
        switch (v.type()) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Blob:
            return v.toBlob();
        case SqlValue::Type::Text:
            return v.toText().toUtf8();
        default:
            corrupt(name, QStringLiteral("holds a number where bytes are expected"));
        }
    }

    int64_t integer(const char *name) const
    {
        const SqlValue v = value(name);
        if (v.type() == SqlValue::Type::Integer)
            return v.toInt64();
        if (v.type() == SqlValue::Type::Real && std::trunc(v.toDouble()) == v.toDouble())
            return int64_t(v.toDouble());
        corrupt(name, QStringLiteral("is not an integer"));
    }

    bool boolean(const char *name) const { return integer(name) != 0; }

    QString requiredText(const char *name) const
    {
        if (std::optional<QString> found = text(name))
            return *found;
        corrupt(name, QStringLiteral("is NULL or missing"));
    }

    QDateTime date(const char *name) const
    {
        if (std::optional<QDateTime> when = ScreenshotRow::dateFromValue(value(name)))
            return *when;
        corrupt(name, QStringLiteral("is not a date"));
    }

    QString m_id = QStringLiteral("?");

private:
    const SqlStatement &m_row;
};

} // namespace

ScreenshotIntelligenceArtifact::Status ScreenshotIntelligenceArtifact::statusValue() const
{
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
    ArtifactRowReader in(row);
    ScreenshotIntelligenceArtifact a;
    a.screenshotId = in.requiredText("screenshotId");
    in.m_id = a.screenshotId;
    a.contentRevision = in.integer("contentRevision");
    a.intelligenceVersion = in.integer("intelligenceVersion");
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
    a.updatedAt = in.date("updatedAt");
    return a;
}

size_t qHash(const ScreenshotIntelligenceArtifact &a, size_t seed) noexcept
{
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
