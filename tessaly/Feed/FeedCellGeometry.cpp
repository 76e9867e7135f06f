#include "tessaly/Feed/FeedCellGeometry.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace tessaly {

namespace {

double leadingShare(SalientCrop::Alignment::Horizontal h)
{
    using H = SalientCrop::Alignment::Horizontal;
    return h == H::leading ? 0.0 : h == H::trailing ? 1.0 : 0.5;
}

double topShare(SalientCrop::Alignment::Vertical v)
{
    using V = SalientCrop::Alignment::Vertical;
    return v == V::top ? 0.0 : v == V::bottom ? 1.0 : 0.5;
}

} // namespace

double FeedCellGeometry::frameRatio(const Screenshot &screenshot)
{
    if (screenshot.width <= 0 || screenshot.height <= 0)
        return 0.625;
    return std::max(double(screenshot.width) / double(screenshot.height), 5.0 / 12.0);
}

SalientCrop::Alignment FeedCellGeometry::cropAlignment(const Screenshot &screenshot)
{
    return screenshot.salientAlignment(SalientCrop::Alignment::top());
}

QRectF FeedCellGeometry::fillSourceRect(const QSizeF &imageSize, const QSizeF &target, SalientCrop::Alignment alignment)
{
    if (imageSize.isEmpty() || target.isEmpty())
        return QRectF(QPointF(0, 0), imageSize);
    const double scale = std::max(target.width() / imageSize.width(), target.height() / imageSize.height());
    const QSizeF visible(target.width() / scale, target.height() / scale);
    const double spareX = std::max(0.0, imageSize.width() - visible.width());
    const double spareY = std::max(0.0, imageSize.height() - visible.height());
    return QRectF(QPointF(spareX * leadingShare(alignment.horizontal), spareY * topShare(alignment.vertical)), visible);
}

QRectF FeedCellGeometry::mapNormalizedBox(
    const Rect &box, const QSizeF &imageSize, const QRectF &target, SalientCrop::Alignment alignment)
{
    const QRectF source = fillSourceRect(imageSize, target.size(), alignment);
    if (source.isEmpty())
        return {};
    const Rect b = box.standardized();
    // Top-left pixel space of the image.
    const QRectF pixels(b.x * imageSize.width(), (1 - b.y - b.height) * imageSize.height(), b.width * imageSize.width(),
        b.height * imageSize.height());
    const double sx = target.width() / source.width();
    const double sy = target.height() / source.height();
    return QRectF(target.left() + (pixels.left() - source.left()) * sx, target.top() + (pixels.top() - source.top()) * sy,
        pixels.width() * sx, pixels.height() * sy);
}

std::vector<Rect> FeedCellGeometry::searchHighlightBoxes(const std::vector<OCRLine> &lines, const QString &query)
{
    std::vector<Rect> boxes;
    const QStringList terms = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (terms.isEmpty())
        return boxes;
    for (const OCRLine &line : lines) {
        const qsizetype length = line.text.size();
        if (length == 0)
            continue;
        const Rect b = line.boundingBox.standardized();
        for (const QString &term : terms) {
            for (qsizetype at = line.text.indexOf(term, 0, Qt::CaseInsensitive); at >= 0;
                 at = line.text.indexOf(term, at + term.size(), Qt::CaseInsensitive)) {
                const double start = double(at) / double(length);
                const double share = double(term.size()) / double(length);
                boxes.push_back(Rect { b.x + b.width * start, b.y, b.width * share, b.height });
            }
        }
    }
    return boxes;
}

} // namespace tessaly
