#include "Drawing/DisplayPicture.h"

#include "Drawing/StrokeRenderer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageIOPlugin>
#include <QImageWriter>
#include <QPluginLoader>

#include <algorithm>
#include <memory>

namespace tessaly {

bool DisplayPicture::burnsIn(const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable)
{
    if (annotationsUnreadable)
        return true;
    if (!strokes)
        return false;
    return std::any_of(strokes->begin(), strokes->end(), [](const Stroke &stroke) {
        return stroke.decodedUnknownTool() || stroke.tool == Stroke::Tool::redact;
    });
}

bool DisplayPicture::canRender(const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable,
    double width, double height)
{
    if (annotationsUnreadable)
        return false;
    if (!burnsIn(strokes, false))
        return true;
    return StrokeRenderer::canRender(*strokes, width, height);
}

bool DisplayPicture::canRender(const std::optional<QString> &annotationsJSON, double width, double height)
{
    if (!annotationsJSON || annotationsJSON->isEmpty())
        return true;
    const Result<FailableStrokes> decoded = decodeStrokesJSON(annotationsJSON->toUtf8());
    if (!decoded || decoded->droppedCount > 0)
        return false;
    return canRender(decoded->strokes, false, width, height);
}

std::optional<QImage> DisplayPicture::render(
    const QImage &image, const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable)
{
    if (image.isNull() || annotationsUnreadable)
        return std::nullopt;
    if (!burnsIn(strokes, false))
        return image;
    // The renderer refuses unknown tools and redactions it cannot place.
    return StrokeRenderer::renderImage(image, *strokes);
}

namespace {

// Qt's JPEG plugin, loaded alone. A QImageWriter asks every image plugin Qt has whether it
// writes the format, and so loads all of them (TIFF, WebP, MNG with their codecs and colour
// management), which then stay mapped for the life of the program; the library only ever
// writes JPEG. Null when the plugin is not where Qt keeps its plugins (QImageWriter then).
QImageIOPlugin *jpegPlugin()
{
    static QImageIOPlugin *const plugin = [] {
        for (const QString &folder : QCoreApplication::libraryPaths()) {
            const QString file = folder + QStringLiteral("/imageformats/libqjpeg.so");
            if (!QFileInfo::exists(file))
                continue;
            QPluginLoader loader(file);
            if (auto *found = qobject_cast<QImageIOPlugin *>(loader.instance()))
                return found;
        }
        return static_cast<QImageIOPlugin *>(nullptr);
    }();
    return plugin;
}

} // namespace

std::optional<QByteArray> DisplayPicture::encodeJpeg(QImage picture, int maxSide, int quality)
{
    if (std::max(picture.width(), picture.height()) > maxSide)
        picture = picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (picture.hasAlphaChannel())
        picture = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (QImageIOPlugin *plugin = jpegPlugin()) {
        const std::unique_ptr<QImageIOHandler> handler(plugin->create(&buffer, "jpeg"));
        if (!handler)
            return std::nullopt;
        handler->setOption(QImageIOHandler::Quality, quality);
        if (!handler->write(picture))
            return std::nullopt;
        return bytes;
    }
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(picture))
        return std::nullopt;
    return bytes;
}

} // namespace tessaly
