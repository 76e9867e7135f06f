#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include <sys/types.h>

namespace tessaly {

// Writes one ZIP archive in a single forward pass: every entry's header and data reach the file
// the moment the entry is added, the central directory when the archive is finished. Entries are
// stored uncompressed with UTF-8 names, a CRC-32 and an MS-DOS time stamp, every header asking
// for version 4.5 to extract; the ZIP64 end records are written from 65,535 entries on (the
// classic count then reads 0xFFFF) or once the central directory lies past 4 GiB, and a ZIP64
// offset field marks each local header that starts past it. A single entry stays below 4 GiB, so
// no size field ever needs ZIP64.
//
// The archive is a new file (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600): nothing that already stands
// at its name, file or link, is ever opened, followed or emptied. An archive that is not
// finished (an error, a cancellation, the writer dropped) is removed, so a failure never leaves
// a truncated archive behind.
//
// Not synchronised: one thread at a time, which may change between calls.
class ZipArchiveWriter {
public:
    // A refusal or failure of the writer; its message is shown to the user as it is.
    class WriteError : public std::exception {
    public:
        explicit WriteError(QString message);
        const QString &message() const { return m_message; }
        const char *what() const noexcept override { return m_utf8.constData(); }

    private:
        QString m_message;
        QByteArray m_utf8;
    };

    // How bytes reach the archive's descriptor: ::write unless a test injects a failing disk.
    using WriteFunction = std::function<ssize_t(int fd, const void *data, size_t size)>;

    // Source files are read and stored in pieces of this size.
    static constexpr qint64 chunkSize = 1024 * 1024;

    // Creates the archive at `path`. Throws WriteError "Could not create <name>" when the file
    // cannot be created (it exists, a link stands there, the folder is missing or not ours).
    explicit ZipArchiveWriter(const QString &path, WriteFunction write = {});
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter &) = delete;
    ZipArchiveWriter &operator=(const ZipArchiveWriter &) = delete;

    const QString &path() const { return m_path; }

    // Adds one stored entry holding `data`, dated `modificationDate`. Throws WriteError for a
    // name that is not valid Unicode ("Non-UTF8 entry path: "), too long for the format, data of
    // 4 GiB or more, or a failed write (the system's text).
    void addEntry(const QString &name, const QByteArray &data, const QDateTime &modificationDate);

    // Adds the regular file at `sourcePath`, streamed in chunkSize pieces and dated with the
    // file's own modification time. The file is opened without following a link and without
    // blocking: when nothing is there any more, or a link, a FIFO or anything else than a regular
    // file stands at the path, the entry is left out and false is returned, with nothing written.
    // Other failures to open or read it, and failed writes, throw WriteError with the system's
    // text.
    bool addFile(const QString &name, const QString &sourcePath);

    // Writes the central directory and the end records and closes the file. Throws WriteError
    // when that fails; the file is then removed.
    void finish();

    // Stops the archive: closes and removes the file. Later calls throw. Safe to call twice.
    void abandon();

    // The MS-DOS date (high 16 bits) and time (low 16 bits) of a moment in the current time zone:
    // the year clamped to 1980-2107 (month and day kept), odd seconds one second earlier, and an
    // invalid moment as 1980-01-01 00:00:00.
    static uint32_t dosDateTime(const QDateTime &moment);

private:
    struct Entry {
        QByteArray name;
        uint32_t crc = 0;
        uint32_t size = 0;
        uint64_t offset = 0;
        uint32_t dosDateTime = 0;
    };

    void ensureOpen() const;
    QByteArray entryName(const QString &name, uint64_t size) const;
    // Writes all of `size` bytes at the end of the archive, or abandons it and throws the
    // system's text.
    void writeAll(const char *data, size_t size);
    [[noreturn]] void fail(const QString &message);

    QString m_path;
    WriteFunction m_write;
    int m_fd = -1;
    bool m_finished = false;
    uint64_t m_offset = 0;
    std::vector<Entry> m_entries;
};

} // namespace tessaly
