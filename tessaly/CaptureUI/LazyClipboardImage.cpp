/*
 * Serves one picture in two forms, PNG bytes or a decoded image, from whichever of the two it
 * holds at the time of the request.
 */
#include "tessaly/CaptureUI/LazyClipboardImage.h"

#include <QBuffer>

namespace tessaly {

namespace {
const QString pngType = QStringLiteral("image/png");
const QString qtImageType = QStringLiteral("application/x-qt-image");
} // namespace

LazyClipboardImage::LazyClipboardImage(QImage image)
    : m_image(std::move(image))
{
}

QStringList LazyClipboardImage::formats() const
{
    return { pngType, qtImageType };
}

bool LazyClipboardImage::hasFormat(const QString &mimeType) const
{
    return mimeType == pngType || mimeType == qtImageType;
}

void LazyClipboardImage::keepEncoded(QByteArray png)
{
    // Without encoded bytes the picture has to stay, as it would be the only source left for a
    // paste.
    if (png.isEmpty())
        return;
    m_png = std::move(png);
    m_image = QImage();
}

QVariant LazyClipboardImage::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType != qtImageType && mimeType != pngType)
        return {};
    // A request for image/png that asks for a QImage gets a picture as well, so nothing is encoded
    // for it.
    const bool wantsImage = mimeType == qtImageType || type.id() == QMetaType::QImage;
    if (!m_png.isEmpty())
        return wantsImage ? QVariant(QImage::fromData(m_png, "PNG")) : QVariant(m_png);
    if (wantsImage)
        return m_image;
    ++m_renders;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!m_image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace tessaly
