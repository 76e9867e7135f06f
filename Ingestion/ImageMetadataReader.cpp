/*
 * Gets sizes, dates and text out of encoded image bytes by three routes. EXIF fields go through
 * parseExif, which brings JPEG, TIFF and PNG input into the form libexif loads. PNG dates and the
 * eXIf chunk come from walking the chunk list directly, while sizes and PNG text come from Qt's
 * image reader over an in-memory buffer. Nothing is kept between calls, and bytes that don't fit a
 * route give an empty or absent result.
 */
#include "Ingestion/ImageMetadataReader.h"

#include "Drawing/PictureFormatHint.h"

#include <QBuffer>
#include <QImageReader>

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tessaly {

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
// The length is given because the text holds NULs, at which a plain conversion would stop.
const QByteArray exifHeader("Exif\0\0", 6);

// Runs `use` with a reader over the bytes, as stored (no EXIF rotation).
template<class F>
auto readWith(const QByteArray &data, F use)
{
    // The reader only points to this buffer, and both end with the call, so `use` must return a
    // value that does not refer to them.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    reader.setAutoTransform(false);
    return use(reader);
}

// Needs four readable bytes at p. The cast to unsigned keeps bytes from 0x80 up from being
// sign-extended into the higher ones.
quint32 bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

std::optional<QString> asciiEntry(ExifData *data, ExifTag tag)
{
    ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], tag);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data || entry->size == 0)
        return std::nullopt;
    // The stored text ends at its first NUL; never read past the entry's own bytes.
    const char *text = reinterpret_cast<const char *>(entry->data);
    const size_t length = strnlen(text, entry->size);
    return QString::fromUtf8(text, qsizetype(length)).trimmed();
}

bool isTiff(const QByteArray &data)
{
    return data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4));
}

using ParsedExif = std::unique_ptr<ExifData, decltype(&exif_data_unref)>;

// Gives a null pointer only when no EXIF source is found or libexif cannot allocate. The result
// owns its data, so the local byte array may go when this returns.
ParsedExif parseExif(const QByteArray &data)
{
    QByteArray exif;
    if (data.startsWith("\xff\xd8")) {
        exif = data; // libexif finds the APP1 segment itself
    } else if (isTiff(data)) {
        // libexif expects this header before a bare TIFF stream; without it, it would search the
        // bytes for JPEG markers.
        exif = exifHeader + data;
    } else {
        const QByteArray chunk = ImageMetadataReader::pngExifChunk(data);
        if (chunk.isEmpty())
            return ParsedExif(nullptr, &exif_data_unref);
        exif = exifHeader + chunk;
    }
    return ParsedExif(exif_data_new_from_data(
                          reinterpret_cast<const unsigned char *>(exif.constData()), unsigned(exif.size())),
        &exif_data_unref);
}

std::optional<QDateTime> exifDate(ExifData *data, ExifIfd ifd, ExifTag tag)
{
    if (!data->ifd[ifd])
        return std::nullopt;
    ExifEntry *entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data || entry->size == 0)
        return std::nullopt;
    const char *text = reinterpret_cast<const char *>(entry->data);
    const QString value = QString::fromLatin1(text, qsizetype(strnlen(text, entry->size))).trimmed();
    // "YYYY:MM:DD HH:MM:SS"; cameras without a clock write zeros or spaces.
    QDateTime date = QDateTime::fromString(value, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    // A zeroed date such as "0000:00:00 00:00:00" fails to parse, as there is no month 0; the year
    // check drops parsed dates before 1970.
    if (!date.isValid() || date.date().year() < 1970)
        return std::nullopt;
    return date;
}

} // namespace

QByteArray ImageMetadataReader::pngExifChunk(const QByteArray &data)
{
    if (!data.startsWith(pngSignature))
        return {};
    qsizetype at = pngSignature.size();
    // A chunk is a 4-byte length, a 4-byte type, the payload and a 4-byte CRC, so 12 bytes is the
    // smallest. This bound keeps the reads of length and type inside the data.
    while (at + 12 <= data.size()) {
        const quint32 length = bigEndian32(data.constData() + at);
        const QByteArray type = data.mid(at + 4, 4);
        // Compares the claimed length with the bytes left for a payload. In a 33-byte input with
        // the first chunk at 8, 33 - 8 - 12 leaves 13, so a length of 13 just fits and 14 ends the
        // walk.
        if (qsizetype(length) > data.size() - at - 12)
            return {};
        if (type == "eXIf")
            return data.mid(at + 8, qsizetype(length));
        if (type == "IEND")
            return {};
        at += 12 + qsizetype(length);
    }
    return {};
}

std::optional<QDateTime> ImageMetadataReader::exifDateTaken(const QByteArray &data)
{
    const ParsedExif parsed = parseExif(data);
    if (!parsed)
        return std::nullopt;
    // DateTimeOriginal is looked up in the EXIF sub-directory and DateTime in the main one. The
    // latter may be rewritten when the file is edited, so it is only the fallback.
    if (auto taken = exifDate(parsed.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL))
        return taken;
    return exifDate(parsed.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME);
}

std::optional<QDateTime> ImageMetadataReader::pngCreationTime(const QByteArray &data)
{
    if (!data.startsWith(pngSignature))
        return std::nullopt;
    // The chunks are walked here: Qt's reader folds text keys with spaces into its description.
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    qsizetype at = pngSignature.size();
    while (at + 12 <= data.size()) {
        const quint32 length = bigEndian32(data.constData() + at);
        // Breaks rather than returning nothing, so that a date found before the damaged chunk
        // still counts.
        if (qsizetype(length) > data.size() - at - 12)
            break;
        const QByteArray type = data.mid(at + 4, 4);
        // Only the small chunks are copied; the pixel data is skipped by its length.
        const QByteArray payload
            = (type == "tEXt" || type == "tIME") ? data.mid(at + 8, qsizetype(length)) : QByteArray();
        // The keyword's 13 characters and its closing NUL make 14 bytes. Matching the NUL rules
        // out longer keywords, and the text starts right after it.
        if (type == "tEXt" && payload.startsWith(QByteArray("Creation Time\0", 14))) {
            const QString text = QString::fromLatin1(payload.mid(14)).trimmed();
            for (const Qt::DateFormat format : { Qt::RFC2822Date, Qt::ISODate }) {
                const QDateTime date = QDateTime::fromString(text, format);
                if (date.isValid() && date.date().year() >= 1970) {
                    created = date;
                    break;
                }
            }
        } else if (type == "tIME" && length == 7) {
            // The length check above makes p[0] to p[6] readable. The year takes two bytes, high
            // one first: 0x07 0xE8 is 7 * 256 + 232 = 2024.
            const auto *p = reinterpret_cast<const unsigned char *>(payload.constData());
            const QDate day((p[0] << 8) | p[1], p[2], p[3]);
            const QTime time(p[4], p[5], std::min<int>(p[6], 59)); // a leap second reads as :59
            const QDateTime date(day, time, Qt::UTC);
            if (date.isValid() && day.year() >= 1970)
                modified = date;
        } else if (type == "IEND") {
            break;
        }
        at += 12 + qsizetype(length);
    }
    // Decided after the walk, since the two chunks may come in either order.
    return created ? created : modified;
}

std::optional<ImageMetadataReader::TiffFields> ImageMetadataReader::tiffFields(const QByteArray &data)
{
    const ParsedExif parsed = parseExif(data);
    // libexif returns an object even for bytes it could not parse, so an empty main directory is
    // what shows that there was no EXIF data.
    if (!parsed || !parsed->ifd[EXIF_IFD_0] || parsed->ifd[EXIF_IFD_0]->count == 0)
        return std::nullopt;
    TiffFields fields;
    fields.make = asciiEntry(parsed.get(), EXIF_TAG_MAKE);
    fields.model = asciiEntry(parsed.get(), EXIF_TAG_MODEL);
    fields.software = asciiEntry(parsed.get(), EXIF_TAG_SOFTWARE);
    return fields;
}

QMap<QString, QString> ImageMetadataReader::pngText(const QByteArray &data)
{
    QMap<QString, QString> text;
    if (!data.startsWith(pngSignature))
        return text;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    for (const QString &key : reader.textKeys())
        text.insert(key, reader.text(key));
    return text;
}

std::optional<QSize> ImageMetadataReader::pixelSize(const QByteArray &data)
{
    return readWith(data, [](QImageReader &reader) -> std::optional<QSize> {
        if (!reader.canRead())
            return std::nullopt;
        // Asks the format's handler for the size without decoding; a handler that cannot tell
        // gives an invalid size, hence the check.
        const QSize size = reader.size();
        if (!size.isValid())
            return std::nullopt;
        return size;
    });
}

std::optional<QSize> ImageMetadataReader::decodedSize(const QByteArray &data)
{
    return readWith(data, [](QImageReader &reader) -> std::optional<QSize> {
        // In Qt this setting is static: it holds for every QImageReader in the process, not just
        // this one. At 4 bytes a pixel, 256 MiB is room for 8192x8192.
        reader.setAllocationLimit(decodeLimitMiB);
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        // Width and height are as stored, since readWith turns rotation off: a photo marked as
        // rotated by 90 degrees is not swapped here.
        return image.size();
    });
}

bool ImageMetadataReader::looksComplete(const QByteArray &data)
{
    if (data.startsWith(pngSignature)) {
        // The closing chunk is always the same 12 bytes (no data, a fixed CRC). Some writers and
        // copies pad after it, as JPEG writers do after their marker: a complete file with a
        // few bytes after its end would otherwise count as cut short at every scan, for ever.
        static const QByteArray closingChunk = QByteArrayLiteral("\0\0\0\0IEND\xae\x42\x60\x82");
        // The tail searched is 76 bytes, so the 12-byte chunk is still found with up to 64 bytes
        // of padding after it. The size check asks for room for the signature and the chunk
        // without overlap.
        return data.size() >= closingChunk.size() + pngSignature.size()
            && data.right(64 + closingChunk.size()).contains(closingChunk);
    }
    if (data.startsWith("\xff\xd8")) {
        // Some writers pad after the end-of-image marker; it sits near the end all the same.
        const QByteArray tail = data.right(64);
        // The two-byte marker must lie within the last 64 bytes, which allows up to 62 bytes of
        // padding.
        return tail.contains("\xff\xd9");
    }
    return true;
}

} // namespace tessaly
