#pragma once

#include <QByteArray>
#include <QImage>

namespace tessaly {

// PNG for captures, tuned for speed. encode() filters and deflates in horizontal strips on
// several threads, joined into one zlib stream (each strip ends on a byte boundary with a sync
// flush; the Adler-32 sums are combined), so a 4K screen encodes in a fraction of the time a
// single-threaded encoder needs. Each row is filtered with "up" or "sub", whichever leaves the
// smaller sum of absolute values (the usual heuristic, on the two filters that win on screens:
// flat areas and window lines repeat the row above, text and edges the pixel before). The strips
// deflate with zlib's lazy matching (level 6, level 5 above a 2560x1600 frame): on a screen of
// windows and text its files are 40-45% smaller than level 3's or ISA-L igzip's, about the size
// other screenshot tools write, and the strips in parallel still put a 4K screen's file on disk
// within a tenth of a second. igzip stays for callers that ask for it.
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
        // automatic: zlib.
        enum class Deflater { automatic, igzip, zlib };
        Deflater deflater = Deflater::automatic;
        // In the deflater's own scale (igzip 0-3, zlib 0-9); -1: its default (igzip 2; zlib
        // zlibLevel, largeFrameZlibLevel for frames of more than largeFramePixels).
        int compressionLevel = -1;
        bool adaptiveFilter = true;
    };
    // A 2560x1600 screen; two side by side at 1080p are just above.
    static constexpr qint64 largeFramePixels = 2560 * 1600;
    // Level 5 differs from 6 only in its shorter match chains: on a 4K screen it keeps the file
    // within a sixth of level 6's for less work where the frame has four times the pixels.
    static constexpr int zlibLevel = 6;
    static constexpr int largeFrameZlibLevel = 5;

    // Opaque 8-bit RGB, or RGBA when the image has an alpha channel; empty on failure.
    // `threads` 0: one per core, at most 8 (16 for frames of more than largeFramePixels).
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
