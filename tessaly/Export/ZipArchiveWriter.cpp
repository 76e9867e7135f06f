/*
 * Builds a ZIP archive in a new file and deletes that file when it cannot be completed. Entries
 * are added one after another and finish comes last; each add appends a local header and the data,
 * while m_entries keeps what finish must repeat in the central directory. m_offset counts the
 * bytes written and so supplies every position the records need. A refusal before anything is
 * written throws and leaves the archive usable, whereas a failure once bytes are on their way goes
 * through fail, which deletes the file first. An m_fd of -1 means closed, for whatever reason.
 */
#include "tessaly/Export/ZipArchiveWriter.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tessaly {

namespace {

constexpr uint32_t localHeaderSignature = 0x04034B50;
constexpr uint32_t centralHeaderSignature = 0x02014B50;
constexpr uint32_t zip64EndSignature = 0x06064B50;
constexpr uint32_t zip64LocatorSignature = 0x07064B50;
constexpr uint32_t endSignature = 0x06054B50;
constexpr uint16_t madeByUnix45 = 0x032D; // version 4.5, host system 3 (UNIX)
constexpr uint16_t versionNeeded = 45;    // 4.5: the ZIP64 records
constexpr uint16_t utf8NameFlag = 0x0800; // bit 11; bit 3 clear: sizes and CRC in the header
constexpr uint32_t regularFileMode = 0x81A40000; // S_IFREG | 0644 in the high 16 bits
constexpr uint64_t largest32 = 0xFFFFFFFEull;    // above this a 32-bit field reads 0xFFFFFFFF
constexpr uint64_t entriesForZip64 = 0xFFFF;     // from this count on the classic count is 0xFFFF
// The name length is a two-byte field in both headers, so a longer UTF-8 name cannot be stored.
constexpr int largestName = 0xFFFF;
constexpr int localHeaderSize = 30;
// Where the CRC lies in a local header: 4 bytes of signature and five 2-byte fields come before
// it. addFile patches at this place, so it must follow any change to localHeader.
constexpr int crcAt = 14;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Appends the low `bytes` bytes of `value`, least significant first, as ZIP wants its numbers. The
// local signature 0x04034B50 in 4 bytes becomes 50 4B 03 04. Higher bytes are dropped silently, so
// callers limit the value beforehand.
void put(QByteArray &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Continues a running CRC-32 over more data; a new one starts from 0. Feeding a file piece by
// piece gives the same result as one call over the whole.
uint32_t crcOf(uint32_t crc, const char *data, size_t size)
{
    while (size > 0) {
        // zlib takes the length as a uInt, which is narrower than size_t on 64-bit systems, hence
        // pieces of at most 1 GiB.
        const uInt piece = uInt(std::min<size_t>(size, 1u << 30));
        crc = uint32_t(::crc32(crc, reinterpret_cast<const Bytef *>(data), piece));
        data += piece;
        size -= piece;
    }
    return crc;
}

QByteArray localHeader(const QByteArray &name, uint32_t crc, uint32_t size, uint32_t dosDateTime)
{
    QByteArray header;
    header.reserve(localHeaderSize + name.size());
    put(header, localHeaderSignature, 4);
    put(header, versionNeeded, 2);
    put(header, utf8NameFlag, 2);
    put(header, 0, 2); // stored
    // The low half is the time and the high half the date; the format wants the time first.
    put(header, dosDateTime & 0xFFFF, 2);
    put(header, dosDateTime >> 16, 2);
    put(header, crc, 4);
    put(header, size, 4);
    // Compressed and uncompressed size are the same number because entries are stored as they are.
    put(header, size, 4);
    put(header, uint64_t(name.size()), 2);
    put(header, 0, 2); // no extra field
    header.append(name);
    return header;
}

} // namespace

// The UTF-8 form is kept as a member because what() hands out a pointer into it, which must live
// as long as the exception.
ZipArchiveWriter::WriteError::WriteError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

ZipArchiveWriter::ZipArchiveWriter(const QString &path, WriteFunction write)
    : m_path(path)
    , m_write(std::move(write))
{
    // O_APPEND must stay out of these flags: on Linux it makes pwrite append regardless of its
    // offset, and addFile relies on pwrite to reach back into a header.
    m_fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Throwing from the constructor means the destructor does not run, so a file that already
    // stood at the path is not unlinked.
    if (m_fd < 0)
        throw WriteError(QObject::tr("Could not create ") + QFileInfo(path).fileName());
}

ZipArchiveWriter::~ZipArchiveWriter()
{
    if (!m_finished)
        abandon();
}

void ZipArchiveWriter::abandon()
{
    // A finished archive also has m_fd at -1, so a late call returns here and leaves the completed
    // file in place.
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(QFile::encodeName(m_path).constData());
}

void ZipArchiveWriter::ensureOpen() const
{
    if (m_finished || m_fd < 0)
        throw WriteError(QObject::tr("The archive %1 is no longer open").arg(QFileInfo(m_path).fileName()));
}

// For failures after bytes may have reached the file: the archive can no longer be continued, so
// it is removed before the throw. Callers build the message first, because close and unlink may
// change errno.
void ZipArchiveWriter::fail(const QString &message)
{
    abandon();
    throw WriteError(message);
}

// Checks name and size before anything is written and returns the name as stored. It throws
// without abandoning, so the caller can go on with other entries.
QByteArray ZipArchiveWriter::entryName(const QString &name, uint64_t size) const
{
    // This has to come before toUtf8, which would replace a lone surrogate and store a different
    // name without notice.
    if (!name.isValidUtf16())
        throw WriteError(QObject::tr("Non-UTF8 entry path: ") + name);
    QByteArray utf8 = name.toUtf8();
    if (utf8.isEmpty() || utf8.size() > largestName || utf8.contains('\0'))
        throw WriteError(QObject::tr("Entry name not storable: ") + name);
    // The limit makes the later casts to uint32_t lossless. 0xFFFFFFFE bytes still pass;
    // 0xFFFFFFFF is refused because that value in a size field refers the reader to a ZIP64 field.
    if (size > largest32) {
        throw WriteError(QStringLiteral("Entry '") + name + QObject::tr("' is ") + QString::number(size)
            + QObject::tr(" bytes \u2014 single entries over 4 GiB are not supported"));
    }
    return utf8;
}

void ZipArchiveWriter::writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = m_write ? m_write(m_fd, data, size) : ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as an I/O error, since retrying it could loop forever. fail
        // does not return, so n is positive below.
        if (n <= 0)
            fail(systemText(n < 0 ? errno : EIO));
        data += n;
        size -= size_t(n);
        // Advanced by what was really written, so the offset stays right across partial writes.
        m_offset += uint64_t(n);
    }
}

void ZipArchiveWriter::addEntry(
    const QString &name, const QByteArray &data, const QDateTime &modificationDate)
{
    ensureOpen();
    Entry entry;
    entry.name = entryName(name, uint64_t(data.size()));
    entry.crc = crcOf(0, data.constData(), size_t(data.size()));
    entry.size = uint32_t(data.size());
    // Taken before the header is written: the central directory must point at the header's first
    // byte.
    entry.offset = m_offset;
    entry.dosDateTime = dosDateTime(modificationDate);
    const QByteArray header = localHeader(entry.name, entry.crc, entry.size, entry.dosDateTime);
    writeAll(header.constData(), size_t(header.size()));
    writeAll(data.constData(), size_t(data.size()));
    m_entries.push_back(std::move(entry));
}

bool ZipArchiveWriter::addFile(const QString &name, const QString &sourcePath)
{
    ensureOpen();
    const QString sourceName = QFileInfo(sourcePath).fileName();
    const int fd
        = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Gone, a link, or a path through something that is no folder: the file is not there.
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == ENXIO)
            return false;
        throw WriteError(sourceName + QStringLiteral(": ") + systemText(errno));
    }
    // Closes the source on every way out, including the exceptions thrown by entryName, writeAll
    // and fail.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        throw WriteError(sourceName + QStringLiteral(": ") + systemText(errno));
    // Checked on the open descriptor rather than the path, so the answer concerns the very file
    // that is read below.
    if (!S_ISREG(info.st_mode))
        return false;
    const uint64_t size = uint64_t(info.st_size);
    Entry entry;
    entry.name = entryName(name, size);
    entry.size = uint32_t(size);
    entry.offset = m_offset;
    entry.dosDateTime = dosDateTime(QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec));
    // The header goes first with the size the file has now; its CRC (and the size, should the
    // file shrink meanwhile) is written into it once the data has passed.
    const QByteArray header = localHeader(entry.name, 0, entry.size, entry.dosDateTime);
    writeAll(header.constData(), size_t(header.size()));
    // Only the bytes the file had when it was opened: one that grows meanwhile cannot push the
    // entry past what was checked.
    std::vector<char> buffer(size_t(std::min<uint64_t>(size, uint64_t(chunkSize))));
    uint64_t left = size;
    // Stays 0 for an empty file, which is the CRC-32 of no data; the loop is then skipped and the
    // patch writes zeros.
    uint32_t crc = 0;
    while (left > 0) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        // The header is already in the archive, so a read error ends the whole archive and not
        // just this entry.
        if (n < 0)
            fail(sourceName + QStringLiteral(": ") + systemText(errno));
        if (n == 0)
            break; // shortened meanwhile: the entry holds what was there
        crc = crcOf(crc, buffer.data(), size_t(n));
        writeAll(buffer.data(), size_t(n));
        left -= uint64_t(n);
    }
    entry.crc = crc;
    // What was really copied: a file of 10,000 bytes that ends after 6,000 leaves 4,000 in `left`
    // and gives an entry of 6,000.
    entry.size = uint32_t(size - left);
    QByteArray patch;
    put(patch, entry.crc, 4);
    put(patch, entry.size, 4);
    put(patch, entry.size, 4);
    // The 12 bytes replace CRC and both sizes at offsets 14 to 25 of the header. pwrite does not
    // move the descriptor's position, so the next entry still lands at the end and m_offset needs
    // no change.
    if (::pwrite(m_fd, patch.constData(), size_t(patch.size()), off_t(entry.offset + crcAt)) != patch.size())
        fail(systemText(errno ? errno : EIO));
    m_entries.push_back(std::move(entry));
    return true;
}

void ZipArchiveWriter::finish()
{
    ensureOpen();
    // Read before the directory is written, because writeAll moves m_offset on.
    const uint64_t directoryOffset = m_offset;
    QByteArray directory;
    for (const Entry &entry : m_entries) {
        const bool farOffset = entry.offset > largest32;
        put(directory, centralHeaderSignature, 4);
        put(directory, madeByUnix45, 2);
        put(directory, versionNeeded, 2);
        put(directory, utf8NameFlag, 2);
        put(directory, 0, 2); // stored
        put(directory, entry.dosDateTime & 0xFFFF, 2);
        put(directory, entry.dosDateTime >> 16, 2);
        put(directory, entry.crc, 4);
        put(directory, entry.size, 4);
        put(directory, entry.size, 4);
        put(directory, uint64_t(entry.name.size()), 2);
        // The extra field is 12 bytes: a 2-byte tag, a 2-byte length and the 8-byte offset. It
        // must agree with what is appended after the name below.
        put(directory, farOffset ? 12 : 0, 2);
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, regularFileMode, 4);
        put(directory, farOffset ? 0xFFFFFFFFull : entry.offset, 4);
        directory.append(entry.name);
        if (farOffset) {
            put(directory, 0x0001, 2); // ZIP64 extended information
            put(directory, 8, 2);
            put(directory, entry.offset, 8);
        }
    }
    writeAll(directory.constData(), size_t(directory.size()));
    const uint64_t directorySize = uint64_t(directory.size());
    const uint64_t count = m_entries.size();
    QByteArray end;
    if (count >= entriesForZip64 || directorySize > largest32 || directoryOffset > largest32) {
        put(end, zip64EndSignature, 4);
        // The size of this record without its signature and this field itself: 2+2+4+4 and four
        // times 8 are 44.
        put(end, 44, 8);
        put(end, madeByUnix45, 2);
        put(end, versionNeeded, 2);
        put(end, 0, 4);
        put(end, 0, 4);
        put(end, count, 8);
        put(end, count, 8);
        put(end, directorySize, 8);
        put(end, directoryOffset, 8);
        put(end, zip64LocatorSignature, 4);
        put(end, 0, 4);
        // The position of the ZIP64 end record, which was put directly behind the directory.
        put(end, directoryOffset + directorySize, 8);
        put(end, 1, 4);
    }
    put(end, endSignature, 4);
    put(end, 0, 2);
    put(end, 0, 2);
    put(end, std::min<uint64_t>(count, entriesForZip64), 2);
    put(end, std::min<uint64_t>(count, entriesForZip64), 2);
    put(end, directorySize > largest32 ? 0xFFFFFFFFull : directorySize, 4);
    put(end, directoryOffset > largest32 ? 0xFFFFFFFFull : directoryOffset, 4);
    put(end, 0, 2); // comment
    writeAll(end.constData(), size_t(end.size()));
    const int closed = ::close(m_fd);
    // Saved at once because the unlink below may overwrite errno.
    const int closeError = errno;
    // Reset even when close failed, so that the destructor does not close the same descriptor
    // number again.
    m_fd = -1;
    if (closed != 0) {
        ::unlink(QFile::encodeName(m_path).constData());
        throw WriteError(systemText(closeError));
    }
    // Set last: until then the destructor treats the archive as incomplete.
    m_finished = true;
    m_entries.clear();
}

// For example 2024-03-15 13:45:31 gives the date (44 << 9) | (3 << 5) | 15 = 0x586F and the time
// (13 << 11) | (45 << 5) | 15 = 0x6DAF, together 0x586F6DAF.
uint32_t ZipArchiveWriter::dosDateTime(const QDateTime &moment)
{
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (moment.isValid()) {
        const QDateTime local = moment.toLocalTime();
        const QDate date = local.date();
        const QTime time = local.time();
        if (date.isValid() && time.isValid()) {
            // The year has 7 bits counted from 1980, so 2107 is the last one that fits; without
            // the clamp an earlier year would turn negative before the shift.
            year = std::clamp(date.year(), 1980, 2107);
            month = date.month();
            day = date.day();
            hour = time.hour();
            minute = time.minute();
            second = time.second();
        }
    }
    const uint32_t dosDate = uint32_t(((year - 1980) << 9) | (month << 5) | day);
    const uint32_t dosTime = uint32_t((hour << 11) | (minute << 5) | (second / 2));
    return (dosDate << 16) | dosTime;
}

} // namespace tessaly
