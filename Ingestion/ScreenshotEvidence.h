#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly {

// Tells a screenshot from any other picture in a folder of mixed pictures: by the file names the
// common Linux screenshot tools give (GNOME, KDE Spectacle, Xfce, MATE, Flameshot, scrot, grim,
// ksnip, Shutter and localised "Screenshot" names), or by a screenshot tool named in the image's
// PNG text chunks or EXIF software field. Pure; any thread.
class ScreenshotEvidence {
public:
    static bool isScreenshotFileName(const QString &fileName);
    // A software or description text that names a screenshot tool.
    static bool namesScreenshotTool(const QString &text);
    // The PNG text chunks and EXIF software field of the bytes name a screenshot tool.
    static bool imageNamesScreenshotTool(const QByteArray &data);
    static bool isScreenshot(const QString &fileName, const QByteArray &data);
};

} // namespace tessaly
