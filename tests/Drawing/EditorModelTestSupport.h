/*
 * Builds strokes for editor tests and turns results back into short text that is easy to compare.
 * Each built stroke gets a new random id, so tests recognise strokes by their text, which
 * namedStroke sets and namesOf reads. Both builders use a line width of 4, the value namesOf
 * leaves out.
 */
#pragma once

#include "Drawing/AnnotationEditorModel.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace tessaly {

inline void PrintTo(const QPointF &point, std::ostream *out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}

inline void PrintTo(const QUuid &id, std::ostream *out)
{
    *out << id.toString().toStdString();
}

} // namespace tessaly

namespace tessaly::test {

// Every point gets full pressure, 1.0.
inline std::vector<StrokePoint> pointsOf(std::initializer_list<QPointF> points)
{
    std::vector<StrokePoint> result;
    for (const QPointF &p : points)
        result.push_back({ p.x(), p.y(), 1.0 });
    return result;
}

// A stroke whose text names it in expectations ("a", "b", ...), whatever its tool.
inline Stroke namedStroke(const QString &name, Stroke::Tool tool = Stroke::Tool::pen,
    std::initializer_list<QPointF> points = { { 0.1, 0.1 }, { 0.3, 0.4 } })
{
    return Stroke(QUuid::createUuid(), pointsOf(points), defaultAnnotationColor, 4.0, tool, name);
}

// Carries no text, so namesOf lists it as "?".
inline Stroke redaction(QRectF box)
{
    return Stroke(QUuid::createUuid(), pointsOf({ box.topLeft(), box.bottomRight() }), defaultAnnotationColor,
        4.0, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::blur);
}

// The strokes as "name" or "name@width" when the width is not the default.
inline QString namesOf(const std::vector<Stroke> &strokes)
{
    QStringList names;
    for (const Stroke &stroke : strokes) {
        QString name = stroke.text.value_or(QStringLiteral("?"));
        // A stroke "a" of width 6 becomes "a@6", so one string comparison covers order and width
        // together.
        if (stroke.lineWidth != 4.0)
            name += QStringLiteral("@%1").arg(stroke.lineWidth);
        names << name;
    }
    return names.join(u' ');
}

// The tolerance applies to each axis separately and is inclusive; it is not a distance.
inline bool near(QPointF a, QPointF b, double tolerance = 1e-9)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
}

inline QPointF at(const StrokePoint &point)
{
    return QPointF(point.x, point.y);
}

} // namespace tessaly::test
