#pragma once

#include "Drawing/Stroke.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

class ZipArchiveWriter;

// What one screenshot puts into the export archive, below its folder "screenshots/<ID>": the
// thumbnail, the original (as "original.<ext>", or "image.<ext>" when it is not the untouched
// original), the edited companion as "edited.png" and an "annotated.png" with the strokes burnt
// in. A screenshot with redactions contributes only rendered images, so nothing under a redaction
// leaves the program. A file that is missing, no longer a regular file, or does not decode is
// left out and not listed; writer errors are thrown.
//
// Blocking file work: call off the main thread, one step at a time per writer.
class DataExportEntries {
public:
    DataExportEntries() = delete;

    // The local files of a stored original path: the original when a regular file stands there,
    // and its "bg.png" companion when one stands beside it.
    struct LocalFiles {
        std::optional<QString> original;
        std::optional<QString> edited;
    };
    static LocalFiles localOriginalFiles(const QString &originalPath);
    // Whether a path names a "bg.png" companion, which is never taken for an original.
    static bool isEditedCompanion(const QString &path);

    struct Screen {
        Screenshot screenshot;
        QString folder; // "screenshots/" + upper-case id
        std::optional<QString> original;
        std::optional<QString> edited;
        bool isOriginal = true;
        bool hasRedactions = false;
        QDateTime now; // the date of rendered entries
    };
    // One entry of a screenshot made ready for the archive: rendered bytes, or a file that is
    // read when the entry is written.
    // Which file a rendering was read from: a rendering made ahead is written only while the
    // same file still stands at its path, and is made again from what stands there otherwise.
    struct SourceStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        friend bool operator==(const SourceStamp &, const SourceStamp &) = default;
    };
    struct Entry {
        QString name;
        std::optional<QByteArray> rendered;
        QString source; // the file copied, or the one the rendering was made from
        SourceStamp stamp; // rendered entries
    };
    // The entries of the main pass in archive order, with every rendering done: the expensive
    // half, which needs no writer and may run on any thread, several screenshots at a time.
    static std::vector<Entry> prepareScreenshotEntries(const Screen &screen);
    // Writes prepared entries in order; returns the file names written (a copy whose file went
    // away is left out).
    static std::vector<QString> writeEntries(
        const Screen &screen, const std::vector<Entry> &entries, ZipArchiveWriter &writer);
    // The entry step of the main pass (prepare, then write); returns the file names written, in
    // order.
    static std::vector<QString> writeScreenshotEntries(const Screen &screen, ZipArchiveWriter &writer);
    // The step for an original the recovery pass fetched: the original (without redactions) and an
    // "annotated.png" unless one was written before.
    static std::vector<QString> writeFetchedOriginal(
        const Screen &screen, ZipArchiveWriter &writer, bool annotatedWritten);

    // The image at `path` (read without following a link) with the strokes burnt in, as PNG;
    // `stamp` gets the file read.
    static std::optional<QByteArray> renderAnnotatedPNG(
        const QString &path, const std::vector<Stroke> &strokes, SourceStamp *stamp = nullptr);
    // The upper-case folder of a screenshot in the archive.
    static QString folderName(const Screenshot &screenshot);
};

} // namespace tessaly
