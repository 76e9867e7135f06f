#include "Drawing/PictureFormatHint.h"

#include <QIODevice>
#include <QImageReader>

namespace tessaly::PictureFormatHint {

void apply(QImageReader &reader)
{
    QIODevice *device = reader.device();
    if (!device || !device->isReadable())
        return;
    const QByteArray start = device->peek(8);
    QByteArray format;
    if (start.startsWith("\x89PNG\r\n\x1a\n"))
        format = "png";
    else if (start.startsWith("\xff\xd8\xff"))
        format = "jpeg";
    if (format.isEmpty())
        return;
    // A format alone is only where Qt starts: it still asks every plugin while detection is on.
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
}

} // namespace tessaly::PictureFormatHint
