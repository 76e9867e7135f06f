/*
 * Feeds grabbed frames of a scrolling capture to an accumulator that joins them into one image,
 * dropping frames that show nothing new. intake() compares each frame with the last one seen,
 * first by a small grey thumbnail and then pixel by pixel. One lock guards the accumulator and
 * that last frame, so intake and the final read can't overlap.
 */
#include "tessaly/CaptureUI/ScrollFrameCollector.h"

#include "Core/Logging.h"

#include <cstdlib>
#include <cstring>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

ScrollFrameCollector::ScrollFrameCollector(std::function<void()> onFrameAppended)
    : m_onFrameAppended(std::move(onFrameAppended))
{
}

QByteArray ScrollFrameCollector::thumbnail(const QImage &frame)
{
    if (frame.isNull())
        return {};
    const QImage small
        = frame.scaled(thumbnailSide, thumbnailSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)
              .convertToFormat(QImage::Format_Grayscale8);
    if (small.isNull())
        return {};
    QByteArray bytes(thumbnailSide * thumbnailSide, Qt::Uninitialized);
    // Copied row by row because QImage may pad its scan lines, while the thumbnail is packed
    // without gaps.
    for (int r = 0; r < thumbnailSide; ++r)
        std::memcpy(bytes.data() + r * thumbnailSide, small.constScanLine(r), thumbnailSide);
    return bytes;
}

bool ScrollFrameCollector::isNearDuplicate(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    qint64 sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    // True when the mean difference is under 2 grey levels: for 1024 bytes the sum may reach 2047.
    // Two empty arrays give 0 < 0 and don't match.
    return sum < 2 * qint64(a.size());
}

bool ScrollFrameCollector::isUnchanged(
    const QImage &frame, const QByteArray &frameThumbnail, const QImage &last, const QByteArray &lastThumbnail)
{
    // The cheap test only rules frames out. A small change can vanish in the thumbnail, so a match
    // is confirmed on the full pixels.
    if (!isNearDuplicate(frameThumbnail, lastThumbnail) || frame.size() != last.size())
        return false;
    // Compared as 32-bit colours without alpha, whatever the grabs' own format.
    const QImage a = frame.convertToFormat(QImage::Format_RGB32);
    const QImage b = last.convertToFormat(QImage::Format_RGB32);
    for (int r = 0; r < a.height(); ++r) {
        const auto *x = reinterpret_cast<const QRgb *>(a.constScanLine(r));
        const auto *y = reinterpret_cast<const QRgb *>(b.constScanLine(r));
        for (int i = 0; i < a.width(); ++i)
            if (((x[i] ^ y[i]) & RGB_MASK) != 0)
                return false;
    }
    return true;
}

bool ScrollFrameCollector::intake(const QImage &frame)
{
    if (frame.isNull())
        return false;
    std::lock_guard lock(m_lock);
    // Once the image has reached its cap nothing more can be placed: no conversion at all.
    if (m_accumulator.isFull())
        return false;
    const QByteArray small = thumbnail(frame);
    if (small.isEmpty())
        return false;
    if (m_lastThumbnail && isUnchanged(frame, small, m_lastFrame, *m_lastThumbnail))
        return false;
    // Kept before the append: a frame the stitcher refuses still counts as the last one seen.
    m_lastThumbnail = small;
    m_lastFrame = frame;
    const Result<bool> appended = m_accumulator.append(frame);
    if (!appended) {
        qCWarning(lcCapture).noquote() << "scrolling capture: frame rejected —" << appended.error().message;
        // True means the frame was new, not that it was placed.
        return true;
    }
    // Runs with m_lock held, so other threads asking for the height or the image wait until it
    // returns.
    if (appended.value() && m_onFrameAppended)
        m_onFrameAppended();
    return true;
}

Result<std::optional<QImage>> ScrollFrameCollector::finishImage()
{
    std::lock_guard lock(m_lock);
    // Nothing scrolled yet is a success with no image, not an error.
    if (m_accumulator.scrolledHeight() <= 0)
        return std::optional<QImage>();
    return m_accumulator.finish();
}

int ScrollFrameCollector::scrolledHeight()
{
    std::lock_guard lock(m_lock);
    return m_accumulator.scrolledHeight();
}

} // namespace tessaly
