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
#include <zip.h>

namespace tessaly {

namespace {

constexpr int storedMethod = 0;
constexpr uLong madeByUnix45 = 0x032D; // version 4.5, host system 3 (UNIX)
constexpr uLong utf8NameFlag = 0x0800;
constexpr uLong regularFileMode = 0x81A40000; // S_IFREG | 0644 in the high 16 bits
constexpr uint64_t largestEntry = 0xFFFFFFFEull;
constexpr int largestName = 0xFFFF;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// The archive's descriptor as minizip sees it. Write errors keep their errno so that the
// failure text is the system's; once the archive is abandoned, writes are swallowed so that
// minizip can release its state without touching the file again.
struct ZipArchiveWriter::Sink {
    int fd = -1;
    WriteFunction write;
    int error = 0;
    bool discarding = false;

    static voidpf open(voidpf opaque, const void *, int) { return opaque; }
    static uLong read(voidpf, voidpf, void *, uLong) { return 0; }
    static uLong writeCallback(voidpf, voidpf stream, const void *data, uLong size)
    {
        return static_cast<Sink *>(stream)->writeAll(static_cast<const char *>(data), size);
    }
    static ZPOS64_T tell(voidpf, voidpf stream)
    {
        const off_t at = ::lseek(static_cast<Sink *>(stream)->fd, 0, SEEK_CUR);
        return at < 0 ? ZPOS64_T(-1) : ZPOS64_T(at);
    }
    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto *sink = static_cast<Sink *>(stream);
        const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR
            : origin == ZLIB_FILEFUNC_SEEK_END              ? SEEK_END
                                                            : SEEK_SET;
        if (::lseek(sink->fd, off_t(offset), whence) < 0) {
            sink->error = errno;
            return -1;
        }
        return 0;
    }
    // The descriptor stays open until the writer closes it, so that a failed close is seen.
    static int close(voidpf, voidpf) { return 0; }
    static int testError(voidpf, voidpf stream) { return static_cast<Sink *>(stream)->error; }

    uLong writeAll(const char *data, uLong size)
    {
        if (discarding)
            return size;
        uLong done = 0;
        while (done < size) {
            const ssize_t n
                = write ? write(fd, data + done, size - done) : ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += uLong(n);
        }
        return done;
    }

    zlib_filefunc64_def functions()
    {
        zlib_filefunc64_def def {};
        def.zopen64_file = &Sink::open;
        def.zread_file = &Sink::read;
        def.zwrite_file = &Sink::writeCallback;
        def.ztell64_file = &Sink::tell;
        def.zseek64_file = &Sink::seek;
        def.zclose_file = &Sink::close;
        def.zerror_file = &Sink::testError;
        def.opaque = this;
        return def;
    }
};

ZipArchiveWriter::WriteError::WriteError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

ZipArchiveWriter::ZipArchiveWriter(const QString &path, WriteFunction write)
    : m_path(path)
    , m_sink(std::make_unique<Sink>())
{
    const QString name = QFileInfo(path).fileName();
    m_sink->write = std::move(write);
    m_sink->fd = ::open(
        QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_sink->fd < 0)
        throw WriteError(QObject::tr("Could not create ") + name);
    zlib_filefunc64_def functions = m_sink->functions();
    m_zip = zipOpen2_64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!m_zip) {
        abandon();
        throw WriteError(QObject::tr("Could not open ") + name + QObject::tr(" for writing"));
    }
}

ZipArchiveWriter::~ZipArchiveWriter()
{
    if (!m_finished)
        abandon();
}

void ZipArchiveWriter::abandon()
{
    if (m_sink->fd < 0)
        return;
    if (m_zip) {
        // minizip has no way to drop an archive; let it write its directory into nothing.
        m_sink->discarding = true;
        zipClose(m_zip, nullptr);
        m_zip = nullptr;
    }
    ::close(m_sink->fd);
    m_sink->fd = -1;
    ::unlink(QFile::encodeName(m_path).constData());
}

void ZipArchiveWriter::ensureOpen() const
{
    if (m_finished || m_sink->fd < 0)
        throw WriteError(QObject::tr("The archive %1 is no longer open").arg(QFileInfo(m_path).fileName()));
}

void ZipArchiveWriter::fail(const QString &message)
{
    abandon();
    throw WriteError(message);
}

QByteArray ZipArchiveWriter::entryName(const QString &name, uint64_t size) const
{
    if (!name.isValidUtf16())
        throw WriteError(QObject::tr("Non-UTF8 entry path: ") + name);
    QByteArray utf8 = name.toUtf8();
    if (utf8.isEmpty() || utf8.size() > largestName || utf8.contains('\0'))
        throw WriteError(QObject::tr("Entry name not storable: ") + name);
    if (size > largestEntry) {
        throw WriteError(QStringLiteral("Entry '") + name + QObject::tr("' is ") + QString::number(size)
            + QObject::tr(" bytes \u2014 single entries over 4 GiB are not supported"));
    }
    return utf8;
}

void ZipArchiveWriter::openEntry(const QByteArray &name, const QString &displayName, uint32_t dosDateTime)
{
    zip_fileinfo info {};
    info.dosDate = dosDateTime;
    info.internal_fa = 0;
    info.external_fa = regularFileMode;
    const int result = zipOpenNewFileInZip4_64(m_zip, name.constData(), &info, nullptr, 0, nullptr, 0,
        nullptr, storedMethod, 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeByUnix45,
        utf8NameFlag, 0);
    if (result != ZIP_OK) {
        fail(m_sink->error ? systemText(m_sink->error)
                           : QObject::tr("Could not add %1 to the archive").arg(displayName));
    }
}

void ZipArchiveWriter::writeData(const char *data, size_t size)
{
    while (size > 0) {
        const unsigned piece = unsigned(std::min<size_t>(size, size_t(chunkSize)));
        if (zipWriteInFileInZip(m_zip, data, piece) != ZIP_OK)
            fail(systemText(m_sink->error ? m_sink->error : EIO));
        data += piece;
        size -= piece;
    }
}

void ZipArchiveWriter::closeEntry()
{
    if (zipCloseFileInZip(m_zip) != ZIP_OK)
        fail(systemText(m_sink->error ? m_sink->error : EIO));
    ++m_entries;
}

void ZipArchiveWriter::addEntry(
    const QString &name, const QByteArray &data, const QDateTime &modificationDate)
{
    ensureOpen();
    const QByteArray utf8 = entryName(name, uint64_t(data.size()));
    openEntry(utf8, name, dosDateTime(modificationDate));
    writeData(data.constData(), size_t(data.size()));
    closeEntry();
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
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        throw WriteError(sourceName + QStringLiteral(": ") + systemText(errno));
    if (!S_ISREG(info.st_mode))
        return false;
    const uint64_t size = uint64_t(info.st_size);
    const QByteArray utf8 = entryName(name, size);
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec);
    openEntry(utf8, name, dosDateTime(modified));
    // Only the bytes the file had when it was opened: one that grows meanwhile cannot push the
    // entry past what was checked.
    std::vector<char> buffer(size_t(std::min<uint64_t>(size, uint64_t(chunkSize))));
    uint64_t left = size;
    while (left > 0) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(sourceName + QStringLiteral(": ") + systemText(errno));
        if (n == 0)
            break; // shortened meanwhile: the entry holds what was there
        writeData(buffer.data(), size_t(n));
        left -= uint64_t(n);
    }
    closeEntry();
    return true;
}

namespace {

void putLittleEndian(QByteArray &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

uint64_t readLittleEndian(const QByteArray &in, int at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | uchar(in[at + i]);
    return value;
}

} // namespace

// minizip marks more than 65,535 entries with 0xFFFF in the end record but writes the ZIP64 end
// record only for archives past 4 GiB, so readers that trust the classic count (unzip) stop
// short. The classic end record is then replaced by the ZIP64 record, its locator and the end
// record again.
void ZipArchiveWriter::completeZip64EndRecords()
{
    if (m_entries <= 0xFFFF)
        return;
    const off_t end = ::lseek(m_sink->fd, 0, SEEK_END);
    if (end < 42)
        fail(systemText(EIO));
    QByteArray tail(42, '\0');
    if (::pread(m_sink->fd, tail.data(), 42, end - 42) != 42)
        fail(systemText(errno ? errno : EIO));
    if (readLittleEndian(tail, 20, 4) != 0x06054B50)
        fail(QObject::tr("Could not finish the archive"));
    if (readLittleEndian(tail, 0, 4) == 0x07064B50)
        return; // minizip wrote them itself
    const uint64_t directorySize = readLittleEndian(tail, 20 + 12, 4);
    const uint64_t directoryOffset = readLittleEndian(tail, 20 + 16, 4);
    const uint64_t recordOffset = uint64_t(end) - 22;
    QByteArray records;
    putLittleEndian(records, 0x06064B50, 4);
    putLittleEndian(records, 44, 8);
    putLittleEndian(records, madeByUnix45, 2);
    putLittleEndian(records, 45, 2);
    putLittleEndian(records, 0, 4);
    putLittleEndian(records, 0, 4);
    putLittleEndian(records, m_entries, 8);
    putLittleEndian(records, m_entries, 8);
    putLittleEndian(records, directorySize, 8);
    putLittleEndian(records, directoryOffset, 8);
    putLittleEndian(records, 0x07064B50, 4);
    putLittleEndian(records, 0, 4);
    putLittleEndian(records, recordOffset, 8);
    putLittleEndian(records, 1, 4);
    records.append(tail.right(22));
    if (::lseek(m_sink->fd, off_t(recordOffset), SEEK_SET) < 0
        || m_sink->writeAll(records.constData(), uLong(records.size())) != uLong(records.size()))
        fail(systemText(m_sink->error ? m_sink->error : errno));
}

void ZipArchiveWriter::finish()
{
    ensureOpen();
    const int result = zipClose(m_zip, nullptr);
    m_zip = nullptr;
    if (result != ZIP_OK)
        fail(systemText(m_sink->error ? m_sink->error : EIO));
    completeZip64EndRecords();
    const int closed = ::close(m_sink->fd);
    const int closeError = errno;
    m_sink->fd = -1;
    if (closed != 0) {
        ::unlink(QFile::encodeName(m_path).constData());
        throw WriteError(systemText(closeError));
    }
    m_finished = true;
}

uint32_t ZipArchiveWriter::dosDateTime(const QDateTime &moment)
{
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (moment.isValid()) {
        const QDateTime local = moment.toLocalTime();
        const QDate date = local.date();
        const QTime time = local.time();
        if (date.isValid() && time.isValid()) {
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
