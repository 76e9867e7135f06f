#pragma once

#include <QByteArray>
#include <QImage>

namespace tessaly {

// PNG for captures, tuned for speed. encode() filters and deflates in horizontal strips on
// several threads, joined into one zlib stream (each strip ends on a byte boundary with a sync
// flush; the Adler-32 sums are combined), so a 4K screen encodes in a fraction of the time a
// single-threaded encoder needs. Each row is filtered with "up" or "sub", whichever leaves the
// smaller sum of absolute values (the usual heuristic, on the two filters that win on screens:
// flat areas and window lines repeat the row above, text and edges the pixel before). Large
// frames (a 4K screen) are deflated with ISA-L's igzip, several times faster than zlib on
// screens for a file some 3-10% larger: there zlib's level 3 alone took half of the time a
// capture has from the key to its row. Smaller frames keep zlib's level 3 and its smaller file.
// encodeSpng() is libspng with the given settings, the reference the tuned encoder is measured
// against. Any thread.
class CapturePngEncoder {
public:
    struct Settings {
        // zlib level; -1 keeps the encoder's default.
        int compressionLevel = 1;
        // false keeps the encoder's default (every filter tried on each row).
        bool subFilterOnly = true;
    };

    // What encode() does: the deflate implementation and its level for every strip, and whether
    // each row picks its filter ("up" or "sub"; else every row is filtered with "sub").
    struct Tuning {
        // automatic: igzip for frames of more than largeFramePixels, zlib below.
        enum class Deflater { automatic, igzip, zlib };
        Deflater deflater = Deflater::automatic;
        // In the deflater's own scale (igzip 0-3, zlib 0-9); -1: its default (igzip 2, zlib 3).
        int compressionLevel = -1;
        bool adaptiveFilter = true;
    };
    // A 2560x1600 screen; two side by side at 1080p are just above.
    static constexpr qint64 largeFramePixels = 2560 * 1600;

    // Opaque 8-bit RGB, or RGBA when the image has an alpha channel; empty on failure.
    // `threads` 0: one per core, at most 8.
    static QByteArray encode(const QImage &image, int threads = 0)
    {
        return encode(image, Tuning {}, threads);
    }
    static QByteArray encode(const QImage &image, Tuning tuning, int threads = 0);
    static QByteArray encodeSpng(const QImage &image, Settings settings);
    // libspng with its own defaults.
    static QByteArray encodeWithDefaults(const QImage &image)
    {
        return encodeSpng(image, Settings { -1, false });
    }
};

} // namespace tessaly
