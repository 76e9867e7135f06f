#pragma once

#include <QImage>

namespace tessaly::test {

// A scripted analyser's subject: white over the second quarter of the picture in both
// directions, black elsewhere.
inline QImage subjectMaskImage(QSize size)
{
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = size.height() / 4; y < size.height() / 2; ++y)
        for (int x = size.width() / 4; x < size.width() / 2; ++x)
            mask.setPixel(x, y, qRgb(255, 255, 255));
    return mask;
}

} // namespace tessaly::test
