#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly {

class SqlStatement;

// One row of "screenshot_intelligence_artifact": the redaction-safe copies of what indexing
// derived from a screenshot, tied to the content revision they were computed for. Readers that
// must not see what lies under a redaction (search, similarity, clustering, outgoing index
// payloads, previews) read these, never the plain columns of the screenshot row.
//
// A reader that needs values for the screenshot as it is now accepts the row only when its
// contentRevision equals the screenshot's, and for fully recomputed values only with
// needsReindexing false and status "indexed".
//
// Rows are written only by SQL (the triggers, the index-result write, the maintenance writes);
// this record only reads them.
struct ScreenshotIntelligenceArtifact {
    enum class Status { indexed, pending, invalidated };

    static constexpr const char *databaseTableName = "screenshot_intelligence_artifact";

    QString screenshotId; // upper-case UUID text; the primary key
    int64_t contentRevision = 0;
    int64_t intelligenceVersion = 1;
    std::optional<QString> safeSearchText;
    std::optional<QString> safeTagsJSON;
    std::optional<QString> safeOcrLinesJSON;
    std::optional<QString> safeBarcodesJSON;
    std::optional<QString> safeGeneratedName;
    std::optional<QByteArray> safeFeaturePrint;
    std::optional<QString> safeTablesJSON;
    bool tablesPending = false;
    std::optional<QString> language;
    // Raw text as stored; statusValue() reads it.
    QString status = QStringLiteral("pending");
    bool needsReindexing = false;
    QDateTime updatedAt;

    const QString &id() const { return screenshotId; }

    // The stored status, reading any unexpected text as `pending`.
    Status statusValue() const;
    void setStatusValue(Status value);

    // Exact, case-sensitive; absent for any other text.
    static std::optional<Status> statusFromRawValue(QStringView raw);

    // Keyed form: the field names as keys, in field order, absent optionals left out;
    // updatedAt as seconds since 2001-01-01, the feature print as base64 text.
    JsonValue toJson() const;
    static Result<ScreenshotIntelligenceArtifact> fromJson(const JsonValue &json);

    // Reads the statement's current row by column name (other columns are ignored). Throws
    // SqlError when a required column is missing or unreadable.
    static ScreenshotIntelligenceArtifact fromRow(const SqlStatement &row);

    friend bool operator==(const ScreenshotIntelligenceArtifact &, const ScreenshotIntelligenceArtifact &)
        = default;
};

QString toString(ScreenshotIntelligenceArtifact::Status status);

size_t qHash(const ScreenshotIntelligenceArtifact &artifact, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::ScreenshotIntelligenceArtifact> {
    size_t operator()(const tessaly::ScreenshotIntelligenceArtifact &artifact) const noexcept
    {
        return tessaly::qHash(artifact);
    }
};
