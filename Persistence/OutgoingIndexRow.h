#pragma once

#include <QByteArray>

#include <cstdint>

namespace tessaly {

// One screenshot's index payload as read for upload: the key of its 'local' index-sync row and
// the compressed IndexSyncPayload built from its redaction-safe results. The upload pipeline
// turns it into the index fields of the screenshot's cloud record.
struct OutgoingIndexRow {
    int64_t contentKey = 0;
    int64_t computedAt = 0;
    int64_t version = 0; // the payload format version
    int64_t quality = 0; // packed, forced-fresh flag included
    QByteArray compressedPayload;

    OutgoingIndexRow() = default;
    OutgoingIndexRow(int64_t contentKey, int64_t computedAt, int64_t version, int64_t quality,
        QByteArray compressedPayload)
        : contentKey(contentKey)
        , computedAt(computedAt)
        , version(version)
        , quality(quality)
        , compressedPayload(std::move(compressedPayload))
    {
    }

    friend bool operator==(const OutgoingIndexRow &, const OutgoingIndexRow &) = default;
};

} // namespace tessaly
