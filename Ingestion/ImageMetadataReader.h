#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QSize>
#include <QString>

#include <optional>

namespace tessaly {

// Reads the few facts the import needs from encoded image bytes without decoding the pixels:
// the pixel size from the header, the camera fields of the EXIF TIFF directory (JPEG APP1,
// TIFF files and the PNG "eXIf" chunk) and the PNG text chunks. Pure; any thread.
class ImageMetadataReader {
public:
    // The TIFF directory's make, model and software, each only when it holds text.
    struct TiffFields {
        std::optional<QString> make;
        std::optional<QString> model;
        std::optional<QString> software;
    };

    // Absent when the bytes carry no readable EXIF data.
    static std::optional<TiffFields> tiffFields(const QByteArray &data);
    // The PNG text chunks that come before the pixel data (key -> text); empty for other formats.
    static QMap<QString, QString> pngText(const QByteArray &data);
    // Width and height from the header; absent when the bytes are no image Qt can read.
    static std::optional<QSize> pixelSize(const QByteArray &data);
    // Larger decoded pictures are refused: an 8K capture (7680x4320) or a 1920x20000 scroll
    // takes about 150 MiB, while a few hundred bytes of PNG can claim many gigabytes. The import
    // and the thumbnails decode under this one limit, so that whatever the library takes in it
    // can also show.
    static constexpr int decodeLimitMiB = 256;
    // Width and height of the whole picture once decoded (under decodeLimitMiB); absent when
    // it does not decode: too large, damaged after a valid header, or no image at all. (Qt
    // decodes what there is of a PNG or JPEG cut short: looksComplete() tells those.)
    static std::optional<QSize> decodedSize(const QByteArray &data);
    // False when a PNG lacks its closing IEND chunk or a JPEG its end-of-image marker: the file
    // was cut short (still being written, or damaged). Other formats count as complete.
    static bool looksComplete(const QByteArray &data);
    // When the picture was taken, as its EXIF data says (DateTimeOriginal, else DateTime), in
    // the local time zone (EXIF carries no zone); absent without a readable date.
    static std::optional<QDateTime> exifDateTaken(const QByteArray &data);
    // When a PNG was made, as its own chunks say: the "Creation Time" text (RFC 1123 or ISO
    // 8601), else the tIME chunk (UTC, last modification of the image data).
    static std::optional<QDateTime> pngCreationTime(const QByteArray &data);
    // The payload of the PNG's "eXIf" chunk (a TIFF stream); empty when there is none.
    static QByteArray pngExifChunk(const QByteArray &data);
};

} // namespace tessaly
