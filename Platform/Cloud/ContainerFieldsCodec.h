#pragma once

#include "Platform/Cloud/CloudRecord.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace tessaly {

// The values of a stored record, by key.
using CloudFieldMap = std::map<QString, CloudFieldValue>;

// Our own versioned binary form of a record's values, as the container keeps them. Assets keep
// their digest and size only (the file is the asset store's). Decoding anything it did not
// write (garbage, a cut copy, a later version) gives nothing.
namespace ContainerFieldsCodec {
QByteArray encode(const CloudFieldMap &fields);
// The digests of the assets the values name, 32 bytes each one after another in the order
// encode() writes the values: what the server keeps beside them, so that a share's participant
// may read the record's pictures (and reads from the encoded values itself, as
// tessaly.field_digests in Postgres/schema.sql, for a record a participant writes).
QByteArray packedAssetDigests(const CloudFieldMap &fields);
// The values a record holds (assigned nil and unassigned keys left out), by key.
CloudFieldMap valuesOf(const CloudRecord &record);
std::optional<CloudFieldMap> decode(const QByteArray &bytes);
// The value of one key, read without decoding the others (their bytes are stepped over); none
// when the key is absent or the bytes cannot be read that far. It does not check the rest of the
// record: a record decode() refuses may still answer here, so whatever is chosen by this value is
// decoded in full before it is used.
std::optional<CloudFieldValue> valueOf(const QByteArray &bytes, const QString &key);
} // namespace ContainerFieldsCodec

} // namespace tessaly
