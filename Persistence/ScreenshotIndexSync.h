#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly {

class SqlStatement;

// One row of "screenshot_index_sync": where the exchange of a screenshot's index results with
// the user's other devices stands on this device. At most one per screenshot.
//
// The key of the results is contentKey (which content they describe) together with quality and
// computedAt (which computation, and how good; ranked by compareIndexPayloadKeys). Results for
// other content are neither uploaded nor adopted, and a weaker payload never replaces a better
// one.
//
// Rows are written only by SQL (AppDatabase's index-sync operations); this record only reads
// them.
struct ScreenshotIndexSync {
    enum class State {
        local, // computed here, not yet confirmed saved on the server; the only state uploaded
        sent, // the local results were saved on the server
        incoming, // a payload from another device waits in incomingPayload to be adopted
        adopted, // the received results became this device's; the payload bytes are dropped
    };

    static constexpr const char *databaseTableName = "screenshot_index_sync";

    QString screenshotId; // upper-case UUID text; the primary key
    int64_t contentKey = 0;
    int64_t computedAt = 0; // milliseconds since 1970, on the device that computed the results
    int64_t payloadVersion = 0;
    // Raw text as stored; stateValue() reads it.
    QString state;
    std::optional<QByteArray> incomingPayload; // compressed payload, only while 'incoming'
    std::optional<int64_t> featurePrintRevision;
    std::optional<int64_t> embeddingRevision;
    std::optional<QString> embeddingLanguage;
    int64_t quality = 0; // packed quality, forced-fresh flag included

    ScreenshotIndexSync() = default;
    ScreenshotIndexSync(QString screenshotId, int64_t contentKey, int64_t computedAt, int64_t payloadVersion,
        State state, std::optional<QByteArray> incomingPayload, std::optional<int64_t> featurePrintRevision,
        std::optional<int64_t> embeddingRevision, std::optional<QString> embeddingLanguage, int64_t quality);

    const QString &id() const { return screenshotId; }

    // The stored state, reading any text that is not exactly a raw value as `local`.
    State stateValue() const;
    void setStateValue(State value);

    // Exact, case-sensitive; absent for any other text.
    static std::optional<State> stateFromRawValue(QStringView raw);

    // Keyed form: the field names as keys, in field order, absent optionals left out; the
    // payload as base64 text.
    JsonValue toJson() const;
    static Result<ScreenshotIndexSync> fromJson(const JsonValue &json);

    // Reads the statement's current row by column name (other columns are ignored). Throws
    // SqlError when a required column is missing or unreadable.
    static ScreenshotIndexSync fromRow(const SqlStatement &row);

    friend bool operator==(const ScreenshotIndexSync &, const ScreenshotIndexSync &) = default;
};

// The raw value: "local", "sent", "incoming", "adopted".
QString toString(ScreenshotIndexSync::State state);

size_t qHash(ScreenshotIndexSync::State state, size_t seed = 0) noexcept;
size_t qHash(const ScreenshotIndexSync &record, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::ScreenshotIndexSync> {
    size_t operator()(const tessaly::ScreenshotIndexSync &record) const noexcept
    {
        return tessaly::qHash(record);
    }
};
