// The date an imported image takes: the file name's, else the image's own metadata, else the
// modification time; never the birth time a copy or a restore resets.

#include "Ingestion/ImportedImageDate.h"
#include "Ingestion/ImageMetadataReader.h"
#include "Ingestion/ImportFileReader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// The CRC-32 that PNG chunks carry, worked out bit by bit from the low end. The register starts as
// all ones and is inverted at the end; without either step the sums in the built chunks would not
// match what a PNG reader calculates.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Keeps the low eight bits of each value, so callers can pass shifted numbers unmasked: 2022 is
// 0x07e6 and becomes the byte e6.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value & 0xff));
    return out;
}

// PNG stores its numbers with the highest byte first: 0x7fffffff becomes 7f ff ff ff.
QByteArray bigEndian(quint32 value)
{
    return bytes({ int(value >> 24), int(value >> 16), int(value >> 8), int(value) });
}

// The length field counts the payload alone, while the checksum covers type and payload. A 7-byte
// tIME payload thus makes a chunk of 4 + 4 + 7 + 4 = 19 bytes.
QByteArray chunk(const QByteArray &type, const QByteArray &payload)
{
    return bigEndian(quint32(payload.size())) + type + payload + bigEndian(crc32(type + payload));
}

// A small real PNG with `extra` chunks right after its header chunk.
QByteArray pngWith(const QByteArray &extra, const QString &creationText = {})
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Qt writes this key as a PNG text chunk, which gives the tests a creation date without a tIME
    // chunk.
    if (!creationText.isEmpty())
        image.setText(QStringLiteral("Creation Time"), creationText);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk (length 4, type 4,
    // data 13, checksum 4). IHDR has to stay first, so this is the earliest place for another
    // chunk.
    return png.left(33) + extra + png.mid(33);
}

// The year takes two bytes and the other fields one each: 2022 gives 07 and e6. Values are not
// checked here, so a test can build a chunk with month 13.
QByteArray timeChunk(int year, int month, int day, int hour, int minute, int second)
{
    return chunk("tIME", bytes({ year >> 8, year, month, day, hour, minute, second }));
}

// A little-endian TIFF stream whose EXIF directory holds DateTimeOriginal.
QByteArray exifWithDateTaken(const QByteArray &text)
{
    const auto le16 = [](int v) { return bytes({ v, v >> 8 }); };
    const auto le32 = [](quint32 v) { return bytes({ int(v), int(v >> 8), int(v >> 16), int(v >> 24) }); };
    // The explicit length keeps the zero byte that ends the TIFF mark; a plain C string would stop
    // before it.
    QByteArray tiff("II*\0", 4);
    tiff += le32(8);
    // Each directory takes 2 + 12 + 4 = 18 bytes: entry count, one entry, next offset. IFD0 starts
    // at 8 after the header, so the EXIF directory is at 26 and the text at 44. Adding an entry
    // moves both offsets.
    tiff += le16(1) + le16(0x8769) + le16(4) + le32(1) + le32(26) + le32(0); // IFD0: the EXIF directory at 26
    tiff += le16(1) + le16(0x9003) + le16(2) + le32(20) + le32(44) + le32(0); // DateTimeOriginal at 44
    // Padding or cutting to 19 characters plus a zero byte keeps the text at the 20 bytes its
    // entry declares.
    tiff += text.leftJustified(19, ' ', true) + QByteArray(1, '\0');
    return tiff;
}

QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

} // namespace

// The last rows hold digits that look like a date but are none: a picture size, month 13 and hour
// 25 must give no date rather than one rolled over. A name without seconds counts as second 0.
TEST(ImportedImageDate, FileNamesOfScreenshotToolsAndCameras)
{
    struct Case {
        const char *name;
        std::optional<QDateTime> date;
    };
    const Case cases[] = {
        { "Screenshot from 2024-05-01 10-11-12.png", local(2024, 5, 1, 10, 11, 12) },
        { "Screenshot_20240501_101112.png", local(2024, 5, 1, 10, 11, 12) },
        { "Screenshot_2024-05-01_10-11-12.png", local(2024, 5, 1, 10, 11, 12) },
        { "Screenshot 2024-05-01 at 10.11.12.png", local(2024, 5, 1, 10, 11, 12) },
        { "2024-05-01_10-11.png", local(2024, 5, 1, 10, 11, 0) },
        { "2024-05-01-101112_1920x1080_scrot.png", local(2024, 5, 1, 10, 11, 12) },
        { "20240501_10h11m12s_grim.png", local(2024, 5, 1, 10, 11, 12) },
        { "IMG_20230102_030405.jpg", local(2023, 1, 2, 3, 4, 5) }, { "holiday.png", std::nullopt },
        { "1920x1080.png", std::nullopt }, { "Screenshot_20241341_101112.png", std::nullopt }, // month 13
        { "Screenshot_20240501_256112.png", std::nullopt }, // hour 25
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImportedImageDate::fromFileName(QString::fromUtf8(c.name)), c.date) << c.name;
}

TEST(ImportedImageDate, TheImagesOwnDateFromExifOrPngChunks)
{
    // EXIF dates here carry no zone and are read as local time, whether the bytes are a bare TIFF
    // stream or a PNG with an eXIf chunk. The PNG's own dates below are UTC.
    EXPECT_EQ(ImageMetadataReader::exifDateTaken(exifWithDateTaken("2021:07:04 09:30:15")),
        local(2021, 7, 4, 9, 30, 15));
    EXPECT_FALSE(ImageMetadataReader::exifDateTaken(exifWithDateTaken("0000:00:00 00:00:00")))
        << "a camera without a clock";
    EXPECT_EQ(
        ImageMetadataReader::exifDateTaken(pngWith(chunk("eXIf", exifWithDateTaken("2021:07:04 09:30:15")))),
        local(2021, 7, 4, 9, 30, 15));

    EXPECT_EQ(ImageMetadataReader::pngCreationTime(pngWith(timeChunk(2022, 3, 4, 5, 6, 7))),
        QDateTime(QDate(2022, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(ImageMetadataReader::pngCreationTime(pngWith({}, QStringLiteral("2020-02-03T04:05:06Z"))),
        QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6), Qt::UTC));
    EXPECT_FALSE(ImageMetadataReader::pngCreationTime(pngWith({})));
    EXPECT_FALSE(ImageMetadataReader::pngCreationTime(pngWith(timeChunk(2022, 13, 4, 5, 6, 7))));
    // A chunk length past the end stops the walk instead of reading beyond the bytes.
    QByteArray cut = pngWith(timeChunk(2022, 3, 4, 5, 6, 7));
    // Offset 33 is the length field of the inserted tIME chunk, so its date bytes are still there
    // but the chunk claims to run far past the end.
    cut.replace(33, 4, bigEndian(0x7fffffff));
    EXPECT_FALSE(ImageMetadataReader::pngCreationTime(cut));
}

TEST(ImportedImageDate, AnImportedFileTakesTheNameThenTheMetadataThenTheModificationTime)
{
    QTemporaryDir dir;
    // The expected dates differ from each other and from now, so a wrong source shows up as a
    // wrong date.
    const QDateTime modified(QDate(2019, 9, 9), QTime(9, 9, 9), Qt::UTC);
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0, 0), Qt::UTC);
    struct Case {
        const char *name;
        QByteArray bytes;
        QDateTime expected;
    };
    const Case cases[] = {
        { "Screenshot from 2024-05-01 10-11-12.png", pngWith(timeChunk(2022, 3, 4, 5, 6, 7)),
            local(2024, 5, 1, 10, 11, 12).toUTC() },
        { "copy.png", pngWith(timeChunk(2022, 3, 4, 5, 6, 7)),
            QDateTime(QDate(2022, 3, 4), QTime(5, 6, 7), Qt::UTC) },
        { "copy-with-exif.png", pngWith(chunk("eXIf", exifWithDateTaken("2021:07:04 09:30:15"))),
            local(2021, 7, 4, 9, 30, 15).toUTC() },
        { "plain.png", pngWith({}), modified },
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // The copy was made today; its modification time is the original's (as cp -p keeps it).
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the content is written and closed, because writing would move the time to the
        // present. Qt needs the file open for this call, hence the second open.
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        const std::optional<IngestedScreenshot> item = ImportFileReader::readNow(path, now);
        ASSERT_TRUE(item.has_value()) << c.name;
        EXPECT_EQ(item->createdAt, c.expected) << c.name;
        // Comparing two QDateTime values compares the instants, so a local time would pass the
        // check above; the UTC form needs its own check.
        EXPECT_EQ(item->createdAt.timeSpec(), Qt::UTC) << c.name;
    }
}
