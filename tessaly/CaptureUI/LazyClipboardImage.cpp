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

QVariant LazyClipboardImage::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == qtImageType || (mimeType == pngType && type.id() == QMetaType::QImage))
        return m_image;
    if (mimeType != pngType)
        return {};
    ++m_renders;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!m_image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace tessaly
