#pragma once

// Redactions in sync tests: two solid redactions over two areas of a picture, and whether a
// picture file shows an area covered.

#include "Core/Uuid.h"
#include "Drawing/Stroke.h"
#include "Persistence/AppFileLocations.h"
#include "VisionTypes/Screenshot.h"

#include <QDir>
#include <QImage>
#include <QPointF>

#include <gtest/gtest.h>

#include <vector>

namespace tessaly::test {

// In the space of stroke points: the top left and the bottom right of the picture.
enum class Area { topLeft, bottomRight };

inline Stroke redactionOver(Area area, QUuid id = QUuid::createUuid())
{
    const QPointF from = area == Area::topLeft ? QPointF(0.05, 0.05) : QPointF(0.6, 0.5);
    return Stroke(id,
        { StrokePoint { from.x(), from.y(), 0 }, StrokePoint { from.x() + 0.3, from.y() + 0.4, 0 } },
        CodableColor { 0, 0, 0, 1 }, 1, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
}

inline QString strokesText(const std::vector<Stroke> &strokes)
{
    return QString::fromUtf8(encodeStrokesJSON(strokes).value());
}

// The areas of a row's redactions, in stroke order.
inline std::vector<Area> areasOf(const std::optional<std::vector<Stroke>> &strokes)
{
    std::vector<Area> areas;
    for (const Stroke &stroke : strokes.value_or(std::vector<Stroke> {})) {
        if (stroke.tool == Stroke::Tool::redact)
            areas.push_back(stroke.points.front().x < 0.5 ? Area::topLeft : Area::bottomRight);
    }
    return areas;
}

// Whether the picture at `path` is black (redacted) in the middle of the area.
inline bool covered(const QString &path, Area area)
{
    const QImage image(path);
    if (image.isNull())
        return false;
    const QPointF centre = area == Area::topLeft ? QPointF(0.2, 0.25) : QPointF(0.75, 0.7);
    return qGray(image.pixel(int(centre.x() * image.width()), int(centre.y() * image.height()))) < 24;
}

// Gives the row a white original and white thumbnails (no stroke shown) in the library folders;
// the paths of its thumbnail and hi-thumb.
inline std::pair<QString, QString> giveWhitePictures(Screenshot &row)
{
    QDir().mkpath(AppFileLocations::thumbsDirectory());
    QDir().mkpath(AppFileLocations::originalsDirectory());
    const QString base = uuidText(row.id());
    row.originalPath = base + QStringLiteral(".png");
    row.thumbnailPath = base + QStringLiteral(".jpg");
    row.hiThumbPath = base + QStringLiteral("-hi.jpg");
    QImage white(200, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString thumbnail = AppFileLocations::thumbsPathPrefix() + *row.thumbnailPath;
    const QString hiThumb = AppFileLocations::thumbsPathPrefix() + *row.hiThumbPath;
    EXPECT_TRUE(white.save(AppFileLocations::originalURL(*row.originalPath), "PNG"));
    EXPECT_TRUE(white.save(thumbnail, "JPEG"));
    EXPECT_TRUE(white.save(hiThumb, "JPEG"));
    return { thumbnail, hiThumb };
}

} // namespace tessaly::test
