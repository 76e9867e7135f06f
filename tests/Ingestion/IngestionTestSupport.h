/*
 * Builds small image files in memory and writes them to disk for the import's tests. Pictures come
 * from Qt's encoder, and camera or software fields from a libexif block that is spliced into the
 * finished JPEG or PNG bytes. The JPEG takes that block whole, while the PNG takes it without its
 * prefix and with a checksum of its own. The functions share no state, and the bytes reach the
 * disk through one helper that can also set the file's date.
 */
#pragma once

// Tiny generated images for the import's tests: PNGs with text chunks or an EXIF chunk, JPEGs
// with EXIF camera fields, and a folder helper that writes them with chosen dates.

#include "tests/support/TaskWait.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QString>

#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/time.h>

namespace tessaly::test {

// The seed changes the fill colour, so that files of one size can still differ in content: seed 0
// gives red 20 and green 90, seed 1 gives 57 and 101.
inline QByteArray encodedImage(int width, int height, const char *format, int seed = 0,
    const QMap<QString, QString> &text = {})
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(20 + seed * 37 % 200, 90 + seed * 11 % 150, 140));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Text has to be set before write(), which puts it into the file along with the picture.
    for (auto it = text.cbegin(); it != text.cend(); ++it)
        writer.setText(it.key(), it.value());
    writer.write(image);
    return bytes;
}

inline QByteArray png(int width, int height, int seed = 0, const QMap<QString, QString> &text = {})
{
    return encodedImage(width, height, "png", seed, text);
}

// A TIFF stream with IFD0 holding the given text fields, as libexif writes it ("Exif\0\0" first).
inline QByteArray exifBlock(std::optional<QByteArray> make, std::optional<QByteArray> model,
    std::optional<QByteArray> software)
{
    ExifData *data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    ExifMem *mem = exif_mem_new_default();
    // An absent value leaves the field out altogether, while an empty one still adds an entry that
    // holds just the closing zero byte.
    auto put = [&](ExifTag tag, const std::optional<QByteArray> &text) {
        if (!text)
            return;
        ExifEntry *entry = exif_entry_new_mem(mem);
        // One byte more than the text, since EXIF ASCII values count their closing zero. Only the
        // text is copied; the last byte is zero because libexif's default allocator clears its
        // memory.
        const unsigned size = unsigned(text->size() + 1);
        entry->data = static_cast<unsigned char *>(exif_mem_alloc(mem, size));
        std::memcpy(entry->data, text->constData(), size_t(text->size()));
        entry->size = size;
        entry->components = size;
        entry->format = EXIF_FORMAT_ASCII;
        entry->tag = tag;
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        // The directory took its own reference when the entry was added, so this gives up only the
        // local one.
        exif_entry_unref(entry);
    };
    put(EXIF_TAG_MAKE, make);
    put(EXIF_TAG_MODEL, model);
    put(EXIF_TAG_SOFTWARE, software);
    unsigned char *saved = nullptr;
    unsigned int length = 0;
    // libexif allocates the output buffer and leaves it to the caller, so the bytes are copied
    // into the QByteArray before the buffer is freed.
    exif_data_save_data(data, &saved, &length);
    QByteArray block(reinterpret_cast<const char *>(saved), int(length));
    std::free(saved);
    exif_mem_unref(mem);
    exif_data_unref(data);
    return block;
}

inline QByteArray jpegWithExif(int width, int height, std::optional<QByteArray> make,
    std::optional<QByteArray> model, std::optional<QByteArray> software = std::nullopt)
{
    const QByteArray jpeg = encodedImage(width, height, "jpg");
    const QByteArray block = exifBlock(make, model, software);
    QByteArray app1("\xff\xe1", 2);
    // A JPEG segment length counts its own two bytes but not the marker: a 100-byte block is
    // stored as 102, or 00 66. The field has two bytes, so block and length together must stay
    // within 65535.
    const int length = block.size() + 2;
    app1.append(char(length >> 8)).append(char(length & 0xff)).append(block);
    // The first two bytes are the start-of-image marker; the EXIF segment goes directly behind it,
    // before the segments Qt wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The checksum of a PNG chunk, needed because the eXIf chunk is put together by hand and not by
// Qt's encoder.
inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG with an "eXIf" chunk after its header chunk.
inline QByteArray pngWithExif(int width, int height, std::optional<QByteArray> make,
    std::optional<QByteArray> model, std::optional<QByteArray> software = std::nullopt)
{
    const QByteArray plain = png(width, height);
    // Drops the six bytes "Exif\0\0", which belong to the JPEG form; a PNG eXIf chunk starts
    // directly with the TIFF header.
    const QByteArray tiff = exifBlock(make, model, software).mid(6);
    QByteArray chunk;
    const quint32 length = quint32(tiff.size());
    chunk.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    const QByteArray body = QByteArray("eXIf") + tiff;
    chunk.append(body);
    // Covers type and data but not the length field, as PNG defines it.
    const quint32 crc = crc32(body);
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    const int afterHeader = 8 + 25; // signature, IHDR
    return plain.left(afterHeader) + chunk + plain.mid(afterHeader);
}

// Writes bytes to dir/name and sets its modification time (UTC).
inline QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes,
    std::optional<QDateTime> modified = std::nullopt)
{
    // An existing file of that name is overwritten. If the file can't be opened the result is an
    // empty path, so a caller can tell it from a written file.
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    file.close();
    // Done after close, since a later write would replace the date. Without a date the file keeps
    // the time of writing.
    if (modified) {
        const qint64 ms = modified->toMSecsSinceEpoch();
        struct timeval times[2];
        // Access and modification time get the same value, split into seconds and microseconds:
        // 1500 ms becomes 1 s and 500000 µs.
        times[0].tv_sec = times[1].tv_sec = ms / 1000;
        times[0].tv_usec = times[1].tv_usec = (ms % 1000) * 1000;
        ::utimes(QFile::encodeName(path).constData(), times);
    }
    return path;
}

} // namespace tessaly::test

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace tessaly::test {



} // namespace tessaly::test
