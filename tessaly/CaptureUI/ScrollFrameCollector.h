#pragma once

#include "Capture/ScrollStitchAccumulator.h"

#include <QByteArray>
#include <QImage>

#include <functional>
#include <mutex>
#include <optional>

namespace tessaly {

// Takes the frames of one scrolling capture on a worker thread: drops a frame only when it is
// the last one kept over again, feeds the rest to the stitcher, and builds the image at the end.
// The 24 × 24 grey thumbnail only spares the full comparison where the pictures plainly differ:
// a page of short dark lines on white keeps nearly the same thumbnail however far it scrolls, so
// a thumbnail that barely changed says nothing about whether the page moved.
// One lock serialises intake and finishImage(), so a frame still being handled when the capture
// stops is waited for. Any thread.
class ScrollFrameCollector {
public:
    static constexpr int thumbnailSide = 24;
    static constexpr int outputCap = defaultStitchOutputHeight;

    // onFrameAppended runs, with the lock held, for each frame that made the image longer: it
    // must only schedule work elsewhere.
    explicit ScrollFrameCollector(std::function<void()> onFrameAppended = {});

    // True when the frame reached the stitcher.
    bool intake(const QImage &frame);
    // None when nothing scrolled (the stitcher's own finish is then not asked at all).
    Result<std::optional<QImage>> finishImage();
    int scrolledHeight();

    // 576 bytes, one grey byte a pixel, row after row; empty when the frame has no pixels.
    static QByteArray thumbnail(const QImage &frame);
    // The same length and a summed difference under twice the length (two grey levels a pixel).
    static bool isNearDuplicate(const QByteArray &a, const QByteArray &b);
    // Whether `frame` adds nothing to `last`: the same size and every row unchanged, so there is
    // no shift to measure either. The thumbnails decide at once where they plainly differ.
    static bool isUnchanged(const QImage &frame, const QByteArray &frameThumbnail, const QImage &last,
        const QByteArray &lastThumbnail);

private:
    std::mutex m_lock;
    ScrollStitchAccumulator m_accumulator { outputCap, 0, 0, 0 };
    std::optional<QByteArray> m_lastThumbnail;
    QImage m_lastFrame;
    std::function<void()> m_onFrameAppended;
};

} // namespace tessaly
