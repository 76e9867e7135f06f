#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace tessaly {

// Writes an endlessly looping animated GIF (GIF89a, LZW) from frames of one size. The program's
// tutorial animation is made with it at build time: the toolkit reads GIF but writes no animated
// format. All frames share one palette of at most 256 colours, made from all of them at once so
// a colour keeps its index from frame to frame; each frame after the first stores only the
// rectangle that changed.
class GifAnimationWriter {
public:
    struct Frame {
        QImage image;
        int delayMs = 100;
    };

    // Empty when there is no frame, a frame is null or the sizes differ, or a side passes 65,535.
    static QByteArray write(const QList<Frame> &frames);
    // The frames as they will be shown: reduced to the shared palette.
    static QList<QImage> quantized(const QList<Frame> &frames);
    // LZW data of the pixels (palette indices), as a GIF image block carries it after its minimum
    // code size byte (8), without the sub-block framing.
    static QByteArray lzw(const uchar *indices, size_t count);
};

} // namespace tessaly
