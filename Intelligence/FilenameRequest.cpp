#include "Intelligence/FilenameRequest.h"

#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "VisionTypes/Screenshot.h"

namespace tessaly {

std::optional<FilenameRequest> FilenameRequest::fromSnapshot(const Screenshot &screenshot,
    const RedactionSafeScreenshotSnapshot &snapshot, std::vector<QString> safeBarcodePayloads,
    std::vector<DocumentTable> safeTables)
{
    if (screenshot.isPrivate)
        return std::nullopt;
    FilenameRequest request;
    request.ocrText = snapshot.safeText.value_or(QString());
    request.tags = snapshot.safeTags.value_or(std::vector<QString>());
    if (snapshot.safeImageData) {
        QImage image = QImage::fromData(*snapshot.safeImageData);
        if (!image.isNull())
            request.image = std::move(image);
    }
    request.barcodePayloads = std::move(safeBarcodePayloads);
    request.documentTables = std::move(safeTables);
    if (screenshot.deviceMetadata)
        request.appName = screenshot.deviceMetadata->capturedAppName;
    request.pixelWidth = screenshot.width;
    request.pixelHeight = screenshot.height;
    request.capturedAt = screenshot.createdAt;
    return request;
}

} // namespace tessaly
