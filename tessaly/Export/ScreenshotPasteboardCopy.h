#pragma once

#include "Drawing/Stroke.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

class Pasteboard;
class Screenshot;

// Puts a screenshot on the clipboard as it looks with its annotations: the image (at most 3,000
// pixels on its longest side) with the strokes flattened into it, as PNG data ("image/png"), and,
// when the caller names a file, also as a PNG file ("text/uri-list") that file managers and
// chat programs paste. The file lies in a new folder below "TessalyClipboardExports" in the
// user's private temporary folder; its name is the caller's name made safe for a file.
//
// Call on the main thread; only the flattening runs elsewhere.
class ScreenshotPasteboardCopy {
public:
    static constexpr double maxPixelSize = 3000;
    static inline const QString exportFolderName = QStringLiteral("TessalyClipboardExports");

    // How the image at a path is loaded (the thumbnail cache's shared image by default).
    using LoadImage = std::function<QCoro::Task<QImage>(QString path)>;

    explicit ScreenshotPasteboardCopy(Pasteboard &pasteboard, LoadImage loadImage = {});

    // True when the clipboard took the data. False, with the clipboard untouched, when the
    // annotations are unreadable, there is no path, the image does not load, or the strokes
    // cannot be flattened safely (a redaction or a stroke of an unknown tool).
    QCoro::Task<bool> copyScreenshotToPasteboard(std::optional<QString> path, std::vector<Stroke> strokes,
        bool annotationsUnreadable, std::optional<QString> fileName);

    // One screenshot as the user sees it, under its safe export name: the image `shownPath` when
    // given (what a preview shows), else its original (`originalPath` when given, else its own;
    // the edited-background file beside it when there is one), else its thumbnail; with its
    // strokes drawn in. The one copy of a single screenshot, from the feed and the preview alike.
    // The choice of the file runs off the GUI thread.
    QCoro::Task<bool> copyScreenshot(Screenshot shot, std::optional<QString> shownPath = std::nullopt,
        std::optional<QString> originalPath = std::nullopt);

    // Encodes the image as PNG and hands it to the clipboard, with the file when a name is
    // given and the file could be written.
    bool writeImageToPasteboard(const QImage &image, const std::optional<QString> &fileName);
    // Writes the PNG into a new private folder; the file's path, or nothing on failure.
    static std::optional<QString> writeClipboardExportFile(const QByteArray &png, const QString &fileName);

private:
    Pasteboard &m_pasteboard;
    LoadImage m_loadImage;
};

} // namespace tessaly
