#pragma once

#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace tessaly {

// Why a screenshot has no export data.
enum class ScreenshotDragPromiseError { renderFailed, sourceMissing };

// The PNG file one screenshot is dragged out as, and the bytes in it. X11 drags carry no file
// promises, so the file is always written before the drag starts.
//
// The bytes are the stored file's own when the screenshot has no annotations and that file is a
// PNG by content; otherwise a fresh PNG with the strokes drawn in. Unreadable annotations give
// nothing, never an image that might show what they hid.
//
// The file lies in "TessalyDragExports/<drag cache key>/" of the private temporary folder and is
// created new (no-follow, exclusive, 0600) after anything of its name there was removed.
// Thread-safe; the file work runs wherever the caller runs it (never the GUI thread).
class ScreenshotDragPromiseDelegate {
public:
    using ExportData = std::variant<QByteArray, ScreenshotDragPromiseError>;

    ScreenshotDragPromiseDelegate(Screenshot shot, QString filename);

    const Screenshot &shot() const { return m_shot; }
    const QString &filename() const { return m_filename; }

    // The export data of a screenshot (reads and possibly renders; any thread).
    static ExportData exportData(const Screenshot &shot);
    static bool isPNGFile(const QString &path);
    // The one-entry cache that feed rows warm ahead of a drag: its data when it holds this
    // version of the screenshot.
    static std::optional<QByteArray> cachedExportData(const Screenshot &shot);
    static void prewarmExportData(const Screenshot &shot);

    // The delegate of a screenshot under a file name from the process-wide cache of 32, made on
    // a miss; a new edit time makes a new one.
    static std::shared_ptr<ScreenshotDragPromiseDelegate> promiseDelegate(
        const Screenshot &shot, const QString &filename);

    // The bytes, computed once.
    std::optional<QByteArray> data();
    // The written file; written again when it was removed since (a temporary-file cleaner).
    // Absent when there is no data or the file cannot be written.
    std::optional<QString> exportFileURL();

private:
    std::optional<QString> writeExportFile(const QByteArray &data) const;

    const Screenshot m_shot;
    const QString m_filename;
    std::mutex m_mutex;
    std::optional<QByteArray> m_cachedExportData;
    std::optional<QString> m_cachedExportURL;
};

} // namespace tessaly
