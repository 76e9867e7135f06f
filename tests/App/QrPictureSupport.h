#pragma once

// A picture with a QR code made by ZXing's writer, for the tests that read codes back.

#include <QImage>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <string>

namespace tessaly::test {

// A white 400 x 300 picture with a 120-pixel QR code of `payload` in its lower right.
inline QImage pictureWithQrCode(const std::string &payload)
{
    const ZXing::BitMatrix matrix
        = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(payload, 120, 120);
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            if (matrix.get(x, y))
                image.setPixel(260 + x, 160 + y, qRgb(0, 0, 0));
        }
    }
    return image;
}

} // namespace tessaly::test
