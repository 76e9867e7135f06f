#pragma once

#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace tessaly {

// Turns screenshots into image files other programs can take: the annotations drawn in when
// there are any, otherwise a copy under a readable name. Files go only below the per-user
// private temporary folder; nothing in the library changes.
class FeedFileExport {
public:
    static constexpr int copyLimit = 20;
    static constexpr int batchSize = 4;

    struct BatchResult {
        std::vector<QString> files; // in the order of the screenshots
        int attempted = 0;
        int overflow = 0; // left out by the limit
        int failed = 0; // prepared but gave no file
    };
    using PerItemExport = std::function<std::optional<QString>(const Screenshot &)>;

    // The first existing of: the original's display variant (its "bg.png" edit when present),
    // the thumbnail.
    static std::optional<QString> localExportFile(const Screenshot &screenshot);
    // A new PNG with the annotations flattened in, below "TessalyDragExports/<id>-<edit time>";
    // absent for unreadable or no annotations, or when any step fails.
    static std::optional<QString> renderAnnotatedExport(const Screenshot &screenshot);
    // A copy of the local image under the readable name in a new folder below
    // "TessalyShareExports"; never for a screenshot with redactions.
    static std::optional<QString> exportCopyWithReadableName(const Screenshot &screenshot);
    // The file of a single image share: the annotations drawn in when there are any, else a copy
    // of the plain original under the readable name, else a copy of the thumbnail.
    static std::optional<QString> shareExportFile(const Screenshot &screenshot);
    // The per-item export of batch copies and multi-image shares.
    static std::optional<QString> exportImageFile(const Screenshot &screenshot);
    // Prepares the first `copyLimit` screenshots, `batchSize` at a time off the GUI thread,
    // each batch finished before the next starts; files come back in list order.
    static QCoro::Task<BatchResult> exportImageFiles(std::vector<Screenshot> screenshots, PerItemExport perItem);

    // Clipboard content naming the files, for file managers ("x-special/gnome-copied-files")
    // and everyone else ("text/uri-list").
    static QMimeData *clipboardData(const std::vector<QString> &files);

private:
    // A copy of `source` under the screenshot's readable name in a new private folder; the
    // source itself when no copy can be made.
    static QString readableCopy(const QString &source, const Screenshot &screenshot);
};

} // namespace tessaly
