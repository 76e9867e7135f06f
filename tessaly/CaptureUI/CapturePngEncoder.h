#pragma once

#include <QByteArray>
#include <QImage>

namespace tessaly {

// PNG for captures, tuned for speed. encode() filters and deflates in horizontal strips on
// several threads, joined into one zlib stream (each strip ends on a byte boundary with a sync
// flush; the Adler-32 sums are combined), so a 4K screen encodes in a fraction of the time a
// single-threaded encoder needs. Each row is filtered with "up" or "sub", whichever leaves the
// smaller sum of absolute values (the usual heuristic, on the two filters that win on screens:
// flat areas and window lines repeat the row above, text and edges the pixel before).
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

    // What encode() does: the zlib level of every strip, and whether each row picks its filter
    // ("up" or "sub"; else every row is filtered with "sub").
    struct Tuning {
        int compressionLevel = 3;
        bool adaptiveFilter = true;
    };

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
