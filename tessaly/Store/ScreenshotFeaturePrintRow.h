#pragma once

#include <QByteArray>
#include <QUuid>

#include <optional>

namespace tessaly {

// The projection every similarity read returns: a screenshot's id and its redaction-safe
// feature print. An id text that is not a UUID reads as a new random id, which then matches no
// screenshot when the results are fetched.
struct ScreenshotFeaturePrintRow {
    QUuid id;
    std::optional<QByteArray> featurePrint;
};

} // namespace tessaly
