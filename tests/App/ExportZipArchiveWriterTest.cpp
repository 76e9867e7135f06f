// The export's ZIP writer, read back by unzip and Python's zipfile: stored UTF-8 entries with the
// UNIX regular-file mode, MS-DOS times, the entry-count boundary of the classic end record, and
// what it refuses (anything standing at the archive's name, non-regular sources, failed writes).

#include "Core/Sha256.h"
#include "ExportArchiveReaders.h"
#include "tessaly/Export/ZipArchiveWriter.h"

#include "tests/support/FileMode.h"
#include "tests/support/TimeZoneGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::test {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own empty folder
// and "out.zip" does not exist until a writer creates it.
class ExportZipArchiveWriter : public ::testing::Test {
protected:
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString archive() const { return path(QStringLiteral("out.zip")); }

    // Returns the full path. The file object is destroyed on return, which flushes and closes it,
    // so the bytes are on disk before a writer opens the source. The check is an `EXPECT` because
    // a fatal GoogleTest assertion cannot be used in a function that returns a value.
    QString writeSource(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QString hex(const QByteArray &bytes) { return QString::fromLatin1(Sha256::hash(bytes).toHex()); }

    // Gives a pointer to the element itself, not a copy, so the report must outlive it. Null means
    // that no entry has this name; callers assert on it before use.
    static const JsonValue *entry(const JsonValue &report, const QString &name)
    {
        for (const JsonValue &e : *report.find(u"entries")->toArray()) {
            if (e.find(u"name")->toString() == name)
                return &e;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    // The DOS time cases are written without a zone and are therefore parsed as local time. Fixing
    // the zone makes them independent of the machine and keeps daylight-saving gaps out.
    TimeZoneGuard utc { "UTC0" };
};

TEST_F(ExportZipArchiveWriter, AnArchiveWithoutEntriesIsTheTwentyTwoByteEndRecord)
{
    ZipArchiveWriter(archive()).finish();
    QFile file(archive());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Four signature bytes and 18 zero bytes make 22: with no entries, the counts, directory size,
    // directory offset and comment length are all zero.
    EXPECT_EQ(file.readAll(), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    // Only the owner may read or write the archive itself, although the entries inside are marked
    // 0644.
    EXPECT_EQ(modeOf(archive()), 0600);
    const auto report = pythonZipRead(archive());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find(u"count")->toInt(), 0);
}

TEST_F(ExportZipArchiveWriter, EntriesAreStoredUtf8FlaggedRegularFilesWithTheirBytes)
{
    // Longer than three chunks, with a last four bytes that differ from the rest, so a copy that
    // stops early or loses its final piece changes the hash checked below.
    const QByteArray big = QByteArray(3 * int(ZipArchiveWriter::chunkSize) + 12345, 'x') + "tail";
    const QString bigSource = writeSource(QStringLiteral("big.png"), big);
    const QByteArray text = "caf\xc3\xa9 \xf0\x9f\x93\xb7";
    {
        // The block ends the writer's life before the archive is read, so the readers see the file
        // as it stays on disk.
        ZipArchiveWriter writer(archive());
        writer.addEntry(QStringLiteral("screenshots/A/empty.txt"), {}, QDateTime::currentDateTimeUtc());
        writer.addEntry(
            QStringLiteral("screenshots/caf\u00e9/\U0001F4F7.json"), text, QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(writer.addFile(QStringLiteral("screenshots/A/original.png"), bigSource));
        writer.finish();
    }
    EXPECT_EQ(modeOf(archive()), 0600);
    QString unzipOutput;
    EXPECT_TRUE(unzipAccepts(archive(), &unzipOutput)) << unzipOutput.toStdString();
    const auto report = pythonZipRead(archive());
    ASSERT_TRUE(report);
    // Python's `testzip` returns the name of the first entry with a bad checksum, or None, which
    // arrives here as null.
    EXPECT_TRUE(report->find(u"testzip")->isNull());
    ASSERT_EQ(report->find(u"count")->toInt(), 3);
    const struct {
        QString name;
        QByteArray bytes;
    } expected[] = { { QStringLiteral("screenshots/A/empty.txt"), {} },
        { QStringLiteral("screenshots/caf\u00e9/\U0001F4F7.json"), text },
        { QStringLiteral("screenshots/A/original.png"), big } };
    for (const auto &want : expected) {
        SCOPED_TRACE(want.name.toStdString());
        const JsonValue *e = entry(*report, want.name);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->find(u"method")->toInt(), 0);
        // 0x0800 is bit 11, the UTF-8 name flag, and 0x0008 is bit 3, the data descriptor flag.
        // The mask keeps just these two, so other flags do not affect the check.
        EXPECT_EQ(*e->find(u"flags")->toInt() & 0x0808, 0x0800) << "UTF-8 name, no data descriptor";
        // Python splits the "made by" field: the low byte is 0x2D = 45, version 4.5, and the high
        // byte is `system`, where 3 means UNIX. Joined they are 0x032D, the value the ZIP64 record
        // is checked for further down.
        EXPECT_EQ(e->find(u"madeBy")->toInt(), 0x2D);
        EXPECT_EQ(e->find(u"needed")->toInt(), 45);
        EXPECT_EQ(e->find(u"system")->toInt(), 3);
        // Octal 0100000 marks a regular file and 0644 holds its permissions. Without the type bits
        // an unpacker would have only the permissions to go by.
        EXPECT_EQ(e->find(u"mode")->toInt(), 0100644);
        EXPECT_EQ(e->find(u"size")->toInt(), want.bytes.size());
        EXPECT_EQ(e->find(u"sha256")->toString(), hex(want.bytes));
    }
    // The first local header: stored, UTF-8 flag, no extra field.
    QFile file(archive());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // 30 bytes is the fixed part of a local header. Its fields are little-endian: flags at offset
    // 6, method at 8, extra field length at 28.
    const QByteArray head = file.read(30);
    EXPECT_EQ(head.left(4), QByteArray("PK\x03\x04", 4));
    // The cast to `uchar` matters: where `char` is signed, a byte of 0x80 or more would otherwise
    // turn negative and spoil the combined value.
    EXPECT_EQ(uchar(head[6]) | uchar(head[7]) << 8, 0x0800);
    EXPECT_EQ(uchar(head[8]) | uchar(head[9]) << 8, 0);
    EXPECT_EQ(uchar(head[28]) | uchar(head[29]) << 8, 0);
}

TEST_F(ExportZipArchiveWriter, DosTimesKeepTheFormatsRange)
{
    const struct {
        const char *moment;
        int year, month, day, hour, minute, second;
    } cases[] = {
        { "2025-03-05T14:07:59", 2025, 3, 5, 14, 7, 58 }, // odd seconds one earlier
        { "2025-03-05T14:07:58", 2025, 3, 5, 14, 7, 58 },
        { "1975-06-15T10:20:30", 1980, 6, 15, 10, 20, 30 }, // year clamped, month and day kept
        { "2200-12-31T23:59:59", 2107, 12, 31, 23, 59, 58 },
        { "1980-01-01T00:00:00", 1980, 1, 1, 0, 0, 0 },
    };
    ZipArchiveWriter writer(archive());
    for (const auto &c : cases) {
        const QDateTime moment = QDateTime::fromString(QString::fromLatin1(c.moment), Qt::ISODate);
        const uint32_t packed = ZipArchiveWriter::dosDateTime(moment);
        // The date fills the upper 16 bits and the time the lower 16. For 2025-03-05 14:07:59 the
        // date is 45 << 9 | 3 << 5 | 5 = 0x5A65 and the time is 14 << 11 | 7 << 5 | 29 = 0x70FD.
        const uint32_t date = packed >> 16, time = packed & 0xFFFF;
        // The year has seven bits counted from 1980, so 127 is the largest value and 2107 the last
        // year.
        EXPECT_EQ(int(date >> 9) + 1980, c.year) << c.moment;
        EXPECT_EQ(int((date >> 5) & 0xF), c.month) << c.moment;
        EXPECT_EQ(int(date & 0x1F), c.day) << c.moment;
        EXPECT_EQ(int(time >> 11), c.hour) << c.moment;
        EXPECT_EQ(int((time >> 5) & 0x3F), c.minute) << c.moment;
        // Five bits cannot hold 0 to 59, so the format stores half the seconds: 59 becomes 29 and
        // reads back as 58.
        EXPECT_EQ(int(time & 0x1F) * 2, c.second) << c.moment;
        // The moment also serves as the entry's name, which lets the second loop find each entry
        // in Python's report.
        writer.addEntry(QString::fromLatin1(c.moment), "x", moment);
    }
    // Year 0, month 1 and day 1 in the upper half, midnight in the lower. Month and day start at 1
    // in this format, so an all-zero value would not be a valid date.
    EXPECT_EQ(ZipArchiveWriter::dosDateTime(QDateTime()), (uint32_t(1 << 5 | 1) << 16))
        << "invalid: 1980-01-01";
    writer.finish();
    const auto report = pythonZipRead(archive());
    ASSERT_TRUE(report);
    for (const auto &c : cases) {
        const JsonValue *e = entry(*report, QString::fromLatin1(c.moment));
        ASSERT_TRUE(e);
        const JsonValue::Array want { c.year, c.month, c.day, c.hour, c.minute, c.second };
        EXPECT_EQ(*e->find(u"date"), JsonValue(want)) << c.moment;
    }
}

TEST_F(ExportZipArchiveWriter, BothReadersOpenTheEntryCountBoundary)
{
    // From 65,535 entries on the classic count reads 0xFFFF and the ZIP64 end record and its
    // locator stand before the end record; below that neither is written.
    const struct {
        int count;
        bool zip64;
    } cases[] = { { 65534, false }, { 65535, true }, { 65536, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        // The writer refuses a name that already exists, so the archive of the previous round has
        // to go first.
        QFile::remove(archive());
        {
            ZipArchiveWriter writer(archive());
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (int i = 0; i < c.count; ++i)
                writer.addEntry(QStringLiteral("e/%1").arg(i), QByteArray::number(i), now);
            writer.finish();
        }
        QString output;
        EXPECT_TRUE(unzipAccepts(archive(), &output)) << output.right(500).toStdString();
        const auto report = pythonZipRead(archive(), false);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->find(u"count")->toInt(), c.count);
        EXPECT_TRUE(report->find(u"testzip")->isNull());

        QFile file(archive());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Reads a little-endian number by starting at its last byte: 50 4B 05 06 becomes
        // 0x06054B50.
        const auto at = [&bytes](qsizetype offset, int size) {
            uint64_t value = 0;
            for (int i = size - 1; i >= 0; --i)
                value = (value << 8) | uchar(bytes[offset + i]);
            return value;
        };
        // The end record is 22 bytes when it has no comment, so it begins exactly that far from
        // the end of the file. All offsets below are counted back from here, which is why the
        // signature check is fatal.
        const qsizetype end = bytes.size() - 22;
        ASSERT_EQ(at(end, 4), 0x06054B50u);
        // The two fields are the entries on this disk and the entries in total. Both stop at
        // 0xFFFF, so 65,535 and 65,536 entries look the same here and only the ZIP64 record tells
        // them apart.
        EXPECT_EQ(at(end + 8, 2), uint64_t(std::min(c.count, 0xFFFF)));
        EXPECT_EQ(at(end + 10, 2), uint64_t(std::min(c.count, 0xFFFF)));
        const uint64_t directorySize = at(end + 12, 4), directoryOffset = at(end + 16, 4);
        EXPECT_EQ(at(4, 2), 45u) << "local header: version needed 4.5";
        EXPECT_EQ(at(qsizetype(directoryOffset) + 6, 2), 45u) << "central header: version needed 4.5";
        // The ZIP64 locator takes 20 bytes and the ZIP64 record before it 56. For 65,534 entries
        // these places hold the end of the central directory instead, so neither signature may
        // appear.
        const qsizetype locator = end - 20, record = locator - 56;
        EXPECT_EQ(at(locator, 4) == 0x07064B50u, c.zip64);
        EXPECT_EQ(at(record, 4) == 0x06064B50u, c.zip64);
        if (c.zip64) {
            EXPECT_EQ(at(locator + 8, 8), uint64_t(record));
            EXPECT_EQ(at(locator + 16, 4), 1u);
            // The record's own size field leaves out the signature and itself: 56 - 4 - 8 = 44.
            EXPECT_EQ(at(record + 4, 8), 44u);
            EXPECT_EQ(at(record + 12, 2), 0x032Du);
            EXPECT_EQ(at(record + 14, 2), 45u);
            EXPECT_EQ(at(record + 24, 8), uint64_t(c.count));
            EXPECT_EQ(at(record + 32, 8), uint64_t(c.count));
            EXPECT_EQ(at(record + 40, 8), directorySize);
            EXPECT_EQ(at(record + 48, 8), directoryOffset);
            // No gap is allowed: the central directory ends where the next structure starts, which
            // is the ZIP64 record here and the end record in the other branch.
            EXPECT_EQ(uint64_t(record), directoryOffset + directorySize);
        } else {
            EXPECT_EQ(uint64_t(end), directoryOffset + directorySize);
        }
    }
}

TEST_F(ExportZipArchiveWriter, NothingStandingAtTheArchivesNameIsOpenedOrFollowed)
{
    const QString target = writeSource(QStringLiteral("target"), "precious");
    const QString link = path(QStringLiteral("link.zip"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // A link to a name that does not exist is the harder case: a plain creating open would follow
    // it and create "nowhere".
    const QString dangling = path(QStringLiteral("dangling.zip"));
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("nowhere"))).constData(),
                  QFile::encodeName(dangling).constData()),
        0);
    const QString existing = writeSource(QStringLiteral("existing.zip"), "earlier");
    for (const QString &at : { link, dangling, existing, path(QStringLiteral("missing/folder.zip")) }) {
        SCOPED_TRACE(at.toStdString());
        try {
            ZipArchiveWriter writer(at);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "created";
        } catch (const ZipArchiveWriter::WriteError &error) {
            // The message carries the file name without its folder: "missing/folder.zip" gives
            // "Could not create folder.zip".
            EXPECT_EQ(error.message(), QStringLiteral("Could not create ") + QFileInfo(at).fileName());
        }
    }
    QFile kept(target), earlier(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly) && earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "precious");
    EXPECT_EQ(earlier.readAll(), "earlier");
    // Shows that the dangling link was not followed. The next check shows that the refusal did not
    // remove or replace a link either.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nowhere"))));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(ExportZipArchiveWriter, SourcesThatAreNoLongerRegularFilesAreLeftOut)
{
    const QString target = writeSource(QStringLiteral("secret"), "not for the archive");
    const QString link = path(QStringLiteral("link.png"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const QString fifo = path(QStringLiteral("fifo.png"));
    // Opening a FIFO for reading normally waits until something opens it for writing, so a writer
    // that simply opened its source would hang here rather than fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString kept = writeSource(QStringLiteral("kept.png"), "kept");
    ZipArchiveWriter writer(archive());
    // A source that cannot be used is reported by `false`, not by an exception, and the writer
    // remains usable. The good file comes last to prove that the four refusals left nothing behind
    // in the archive.
    EXPECT_FALSE(writer.addFile(QStringLiteral("a/missing.png"), path(QStringLiteral("missing.png"))));
    EXPECT_FALSE(writer.addFile(QStringLiteral("a/link.png"), link));
    EXPECT_FALSE(writer.addFile(QStringLiteral("a/fifo.png"), fifo));
    EXPECT_FALSE(writer.addFile(QStringLiteral("a/folder.png"), dir.path()));
    EXPECT_TRUE(writer.addFile(QStringLiteral("a/kept.png"), kept));
    writer.finish();
    EXPECT_TRUE(unzipAccepts(archive()));
    const auto report = pythonZipRead(archive());
    ASSERT_TRUE(report);
    ASSERT_EQ(report->find(u"count")->toInt(), 1);
    EXPECT_TRUE(entry(*report, QStringLiteral("a/kept.png")));
}

TEST_F(ExportZipArchiveWriter, RefusedEntriesCarryTheirTexts)
{
    const QString huge = path(QStringLiteral("huge.png"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte below 4 GiB, yet already refused: 0xFFFFFFFF is the value that ZIP reserves in
        // its 32-bit size fields to point to a ZIP64 field.
        ASSERT_TRUE(file.resize(qint64(0xFFFFFFFFll))); // sparse: no disk used
    }
    ZipArchiveWriter writer(archive());
    try {
        writer.addFile(QStringLiteral("x/huge.png"), huge);
        ADD_FAILURE() << "accepted";
    } catch (const ZipArchiveWriter::WriteError &error) {
        EXPECT_EQ(error.message(),
            QStringLiteral(
                "Entry 'x/huge.png' is 4294967295 bytes \u2014 single entries over 4 GiB are not supported"));
    }
    // Half of a surrogate pair, which has no UTF-8 form, so the name cannot be stored.
    const QString broken = QStringLiteral("bad") + QChar(0xD800);
    try {
        writer.addEntry(broken, "x", QDateTime::currentDateTimeUtc());
        ADD_FAILURE() << "accepted";
    } catch (const ZipArchiveWriter::WriteError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Non-UTF8 entry path: ") + broken);
    }
    // The same writer goes on after both refusals. A header left over from either would show up in
    // the count or the readers' checks.
    writer.addEntry(QStringLiteral("ok"), "ok", QDateTime::currentDateTimeUtc());
    writer.finish();
    const auto report = pythonZipRead(archive());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find(u"count")->toInt(), 1) << "a refused entry writes nothing";
}

TEST_F(ExportZipArchiveWriter, AFailedWriteLeavesNoArchive)
{
    const QString source = writeSource(QStringLiteral("source.png"), QByteArray(3 << 20, 'p'));
    // The first entry needs 30 + 9 + 5 = 44 bytes, so a budget of 10 runs out within it. With 200
    // the second entry's header still fits but not its data, and 2 MiB ends partway through the 3
    // MiB source.
    for (const qint64 budget : { qint64(10), qint64(200), qint64(2 << 20) }) {
        SCOPED_TRACE(budget);
        // Shared because a `std::function` may be copied; every copy then counts against the same
        // budget.
        auto written = std::make_shared<qint64>(0);
        ZipArchiveWriter::WriteFunction diskFull
            = [written, budget](int fd, const void *data, size_t size) -> ssize_t {
            // Acts like the system call on a full disk: it returns -1 and sets `errno`, which the
            // expected message is built from. It never writes part of a block.
            if (*written + qint64(size) > budget) {
                errno = ENOSPC;
                return -1;
            }
            *written += qint64(size);
            return ::write(fd, data, size);
        };
        try {
            ZipArchiveWriter writer(archive(), diskFull);
            writer.addEntry(QStringLiteral("first.txt"), "first", QDateTime::currentDateTimeUtc());
            writer.addFile(QStringLiteral("second.png"), source);
            writer.finish();
            ADD_FAILURE() << "finished";
        } catch (const ZipArchiveWriter::WriteError &error) {
            EXPECT_EQ(error.message(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        }
        // The exception has already unwound the `try` block, so the writer is destroyed and its
        // partial file must be gone.
        EXPECT_FALSE(QFileInfo::exists(archive()));
    }
}

TEST_F(ExportZipArchiveWriter, AnAbandonedArchiveIsRemoved)
{
    {
        // `finish` is never called, so the destructor at the closing brace has to delete the file.
        // After `finish` the archive stays, as the other tests rely on.
        ZipArchiveWriter writer(archive());
        writer.addEntry(QStringLiteral("a"), "a", QDateTime::currentDateTimeUtc());
    }
    EXPECT_FALSE(QFileInfo::exists(archive()));
}

} // namespace
} // namespace tessaly::test
