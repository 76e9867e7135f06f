#pragma once

#include "Ingestion/OriginalFidelity.h"
#include "VisionTypes/DeviceMetadata.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tessaly {

// An original the source writes itself, on the worker that encoded it, to the place the file
// store named for it: the file reaches the disk without waiting for the library's look-ups.
struct OriginalInFlight {
    // The id the new row takes; the file's name carries it.
    QUuid id;
    QString path;
    // True once the file stands complete at `path`; false when it could not be written.
    QFuture<bool> written;
};

// One incoming screenshot, as the capture service and the importers hand it to the file store.
struct IngestedScreenshot {
    // The source's own identifier of the file ("capture-<UUID>" for captures).
    QString localId;
    // Set when the source made localId for this screenshot alone (a capture): no row can carry
    // it, so nothing is updated in place, and the insert's own refusal of a digest the library
    // holds finds bytes already there, without a look-up before it.
    bool localIdIsNew = false;
    // When the screenshot was taken; dates the stored file names.
    QDateTime createdAt;
    // The encoded image, stored unchanged as the original.
    QByteArray imageData;
    // The picture imageData encodes, when the source has it in memory (a capture): the
    // thumbnails are made from it instead of decoding imageData again. Null otherwise.
    QImage decodedImage;
    // The thumbnail (its picture and its JPEG) when the source made it beside its encoding (a
    // capture): the store writes it as it stands, at the same time as the original, and makes
    // the hi thumb from the picture once the row is stored. Null and empty otherwise.
    QImage thumbnailImage;
    QByteArray thumbnailJpeg;
    // The same two while a worker still makes them (a capture whose thumbnail takes longer than
    // its PNG): the original is written without waiting, the thumbnail as soon as it is there.
    // When it comes empty, the store makes the thumbnail from decodedImage. Not valid otherwise.
    QFuture<std::pair<QImage, QByteArray>> thumbnailInFlight;
    // SHA-256 of imageData when the source computed it beside the encoding (a capture, on the
    // encoder's worker); empty otherwise, and the store computes it.
    QByteArray sha256;
    // Set when the source writes imageData as the original itself (a capture): a new row takes
    // that file and its id; any other outcome removes the file again. Unset otherwise.
    std::optional<OriginalInFlight> originalInFlight;
    int64_t width = 0;
    int64_t height = 0;
    std::optional<DeviceMetadata> deviceMetadata;
    OriginalFidelity fidelity = OriginalFidelity::original;
    // Bytes that come back from the system photo library after this program edited them there.
    bool isOwnPhotosAdjustmentReingest = false;
    // Awaited by the ingest before it stores anything in the library (the new row, or new content
    // for a known one): a caller that ingests several files at once keeps their rows in its own
    // order with it while the rest of their work overlaps. Unset: no wait.
    std::function<QCoro::Task<>()> commitTurn;
};

} // namespace tessaly
