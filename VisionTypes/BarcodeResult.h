#pragma once

#include "Core/Json.h"
#include "Core/Result.h"
#include "VisionTypes/Rect.h"

#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// One barcode or QR code found in an image. The stored form (keys "symbology", "payload",
// "boundingBox", the symbology as its raw string) is what the intelligence artifact and the
// synced index payload carry, so it is a persisted and exchanged format.
struct BarcodeResult {
    enum class Symbology { qr, aztec, pdf417, code128, code39, ean8, ean13, upce, dataMatrix, other };

    Symbology symbology = Symbology::other;
    QString payload; // never empty in results the recogniser produces
    // Normalised to 0...1 of the image, origin at the lower-left corner.
    Rect boundingBox;

    static QString rawValue(Symbology symbology);
    static std::optional<Symbology> symbologyFromRawValue(const QString &raw);

    JsonValue toJson() const;
    static Result<BarcodeResult> fromJson(const JsonValue &json);
    // A JSON array of results, as the artifact column stores it; absent when encoding fails.
    static std::optional<QString> encodeList(const std::vector<BarcodeResult> &barcodes);
    // The list stored in such a column; empty when the text is absent or does not decode.
    static std::vector<BarcodeResult> decodeList(const std::optional<QString> &json);

    friend bool operator==(const BarcodeResult &a, const BarcodeResult &b);
};

} // namespace tessaly
