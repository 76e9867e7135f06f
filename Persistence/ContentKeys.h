#pragma once

#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace tessaly {

// The two 64-bit keys that tie derived results (index payloads, generated names, summaries) to
// the exact content of a screenshot. Every device computes them identically, so their inputs
// and their text forms are fixed byte for byte.

// The key of the image alone: id and pixels.
int64_t contentKey(const QUuid &id, const QByteArray &sha256);

// The key of the image as edited: adds the edit time and the redactions, which change what
// recognition may read.
int64_t indexContentKey(const QUuid &id, const QByteArray &sha256, const std::optional<QDateTime> &editedAt,
    const std::optional<QString> &annotationsJSON);
int64_t indexContentKey(const Screenshot &shot);

// The redaction strokes of an annotations text, as the deterministic JSON text the index key
// hashes.
QString redactionAnnotationsJSON(const std::optional<QString> &annotationsJSON);

// The annotations text a row's record carries; none without annotations.
std::optional<QString> annotationsJSONString(const Screenshot &shot);

} // namespace tessaly
