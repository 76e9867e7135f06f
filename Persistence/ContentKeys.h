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
// and their text forms are fixed byte for byte: each key is the first 8 bytes of the SHA-256 of
// its text (UTF-8), read as a big-endian two's-complement integer.
//
// This is the one implementation: the sync engine, the indexer and the summary writers all call
// it, and stored keys are compared across devices.

// The key of the image alone: id and pixels. Generated names carry it as their revision.
int64_t contentKey(const QUuid &id, const QByteArray &sha256);

// The key of the image as edited: adds the edit time and the redactions, which change what
// recognition may read. Index payloads and summaries carry it.
int64_t indexContentKey(const QUuid &id, const QByteArray &sha256, const std::optional<QDateTime> &editedAt,
    const std::optional<QString> &annotationsJSON);
// The same for a row: its id, sha256, editedAt and annotationsJSONString().
int64_t indexContentKey(const Screenshot &shot);

// The texts the keys hash: "<upper-case id>:<lower-case hex sha256>", and for the index key
// that text followed by ":<edit>:<redactions>", where <edit> is "-" without an edit time, else
// the edit time in whole milliseconds since 1970 (after a round trip through the database's
// date text), and <redactions> is redactionAnnotationsJSON() of the annotations.
QString contentKeyText(const QUuid &id, const QByteArray &sha256);
QString indexContentKeyText(const QUuid &id, const QByteArray &sha256,
    const std::optional<QDateTime> &editedAt, const std::optional<QString> &annotationsJSON);

// The part of an annotations text that changes the index key: only the redaction strokes and
// the strokes of a tool this version does not know (a newer version's redaction), re-encoded
// in order with the stored stroke encoding; "" when there are none or no text. A text that
// cannot be read whole (not UTF-8, not an array of strokes, any element unreadable) enters the
// key unchanged, so it never collapses onto the key of an unredacted image.
QString redactionAnnotationsJSON(const std::optional<QString> &annotationsJSON);

// The annotations text a row's record carries and its index key is computed from: the stored
// stroke encoding of `annotations` ("[]" for an empty list); none without annotations or when
// they cannot be encoded. A row whose stored annotations were partly or wholly unreadable gets
// the strokes it could read followed by one element that is no stroke (as a new row stores
// it), so its index key differs from the unredacted image's and the row keeps counting as
// redacted wherever the text goes.
std::optional<QString> annotationsJSONString(const Screenshot &shot);

} // namespace tessaly
