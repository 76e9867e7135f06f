/*
 * Turns annotations into translated phrases for a screen reader. A label joins the position in the
 * list, a description chosen by tool and, for redactions, the recognized text underneath.
 * Positions and sizes are handled as fractions of the screenshot and all pass through one
 * percentage formatter, so out-of-range values read the same everywhere. Nothing is stored between
 * calls; the texts depend on the arguments, the installed translations and the default locale.
 */
#include "Drawing/AnnotationDescriber.h"

#include "Drawing/AnnotationGeometry.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// The comment tells translators where the text is heard.
QString spoken(const char *text, const char *comment, int n = -1)
{
    // A count of -1 means the text has no plural form; with a real count Qt picks the plural and
    // fills in %n.
    return QCoreApplication::translate("AnnotationDescriber", text, comment, n);
}

// These comments are part of the key Qt looks translations up by, so a reworded one no longer
// matches entries stored under the old wording.
const char *const toolComment = "Annotation tool name, spoken by the screen reader.";
const char *const styleComment = "Redaction style name, spoken by the screen reader.";
const char *const shapeComment = "Shape annotation kind name, spoken by the screen reader.";
const char *const filledComment = "Screen reader description of a filled shape annotation.";
const char *const outlinedComment = "Screen reader description of an outlined shape annotation.";

QString shapeDescription(const Stroke &stroke)
{
    // Lines are answered first because the filled or outlined wording below applies only to closed
    // shapes.
    if (stroke.shapeKind == Stroke::ShapeKind::line)
        return AnnotationDescriber::shapeKindName(Stroke::ShapeKind::line);
    const bool ellipse = stroke.shapeKind == Stroke::ShapeKind::ellipse;
    // An unset fill flag counts as outlined.
    if (stroke.filled.value_or(false))
        return ellipse ? spoken("Filled ellipse", filledComment) : spoken("Filled rectangle", filledComment);
    return ellipse ? spoken("Outlined ellipse", outlinedComment)
                   : spoken("Outlined rectangle", outlinedComment);
}

QString redactionDescription(const Stroke &stroke)
{
    // A redaction without a stored style is announced as blur.
    const QString style
        = AnnotationDescriber::styleName(stroke.redactStyle.value_or(Stroke::RedactStyle::blur));
    if (stroke.redactMask)
        return spoken("Redaction, %1, fitted to object",
            "Screen reader description of a redaction annotation fitted to a detected object.")
            .arg(style);
    return spoken("Redaction, %1", "Screen reader description of a redaction annotation and its style.")
        .arg(style);
}

QString textDescription(const Stroke &stroke)
{
    // Missing and empty text are treated alike, so the phrase never ends in a dangling comma.
    if (stroke.text && !stroke.text->isEmpty())
        return spoken("Text, %1", "Screen reader description of a text annotation, followed by its content.")
            .arg(*stroke.text);
    return spoken("Text", "Screen reader description of an empty text annotation.");
}

} // namespace

QString AnnotationDescriber::toolName(Stroke::Tool tool)
{
    switch (tool) {
    case Stroke::Tool::select:
        return spoken("Select", toolComment);
    case Stroke::Tool::pen:
        return spoken("Pen", toolComment);
    case Stroke::Tool::highlighter:
        return spoken("Highlighter", toolComment);
    case Stroke::Tool::arrow:
        return spoken("Arrow", toolComment);
    case Stroke::Tool::shape:
        return spoken("Shape", toolComment);
    case Stroke::Tool::text:
        return spoken("Text", toolComment);
    case Stroke::Tool::redact:
        return spoken("Redaction", toolComment);
    case Stroke::Tool::crop:
        return spoken("Crop", toolComment);
    case Stroke::Tool::number:
        return spoken("Number badge", toolComment);
    case Stroke::Tool::objectRedact:
        return spoken("Select subject", toolComment);
    }
    // Reached only by a value outside the cases above. Leaving out a default lets the compiler
    // warn when a new tool has no name.
    return {};
}

QString AnnotationDescriber::styleName(Stroke::RedactStyle style)
{
    // Lower case: spoken inside a sentence.
    switch (style) {
    case Stroke::RedactStyle::blur:
        return spoken("blur", styleComment);
    case Stroke::RedactStyle::pixelate:
        return spoken("pixelate", styleComment);
    case Stroke::RedactStyle::solid:
        return spoken("solid", styleComment);
    }
    return {};
}

QString AnnotationDescriber::shapeKindName(Stroke::ShapeKind kind)
{
    switch (kind) {
    case Stroke::ShapeKind::rectangle:
        return spoken("Rectangle", shapeComment);
    case Stroke::ShapeKind::ellipse:
        return spoken("Ellipse", shapeComment);
    case Stroke::ShapeKind::line:
        return spoken("Line", shapeComment);
    }
    return {};
}

QString AnnotationDescriber::kindDescription(const Stroke &stroke)
{
    switch (stroke.tool) {
    case Stroke::Tool::shape:
        return shapeDescription(stroke);
    case Stroke::Tool::redact:
        return redactionDescription(stroke);
    case Stroke::Tool::text:
        return textDescription(stroke);
    // The remaining tools have no details to add, so their name is the whole description.
    default:
        return toolName(stroke.tool);
    }
}

// Lists at most three covered texts in reading order and counts the rest; an empty result means
// there is nothing to list.
QString AnnotationDescriber::coveredText(
    const Stroke &stroke, const std::vector<AnnotationTextRegion> &textRegions, const QSizeF &canvasSize)
{
    const QRectF bounds = AnnotationGeometry::bounds(stroke, canvasSize);
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return {};
    // Pointers into the caller's vector avoid copying the texts; they are used only within this
    // call.
    std::vector<const AnnotationTextRegion *> covered;
    for (const AnnotationTextRegion &region : textRegions) {
        if (region.isCovered(bounds))
            covered.push_back(&region);
    }
    // Orders by top edge, then by left edge. Tops are compared exactly, so a region at 0.10 comes
    // before one at 0.11 even if it lies further right. Rectangles are normalized first because a
    // negative height or width would make top or left the opposite edge. Regions with the same
    // corner keep their input order.
    std::stable_sort(covered.begin(), covered.end(), [](const auto *a, const auto *b) {
        const QRectF ra = a->rect.normalized(), rb = b->rect.normalized();
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    QStringList texts;
    for (size_t i = 0; i < covered.size() && i < 3; ++i)
        texts << covered[i]->text;
    const QString listed = texts.join(QStringLiteral(", "));
    if (covered.size() <= 3)
        return listed;
    // With five covered regions, three are listed and this is 2, giving "A, B, C, and 2 more
    // lines".
    const int more = static_cast<int>(covered.size() - 3);
    // %n is filled in during translation, before the recognized text is inserted, so a "%n" within
    // that text stays as it is.
    return spoken("%1, and %n more lines",
        "Screen reader summary when a redaction covers more recognized text lines than can be listed "
        "individually.",
        more)
        .arg(listed);
}

// The index is spoken as passed, so callers count from 1. A blurred redaction, second of five,
// over the text "Total" gives "Annotation 2 of 5. Redaction, blur. Covers Total".
QString AnnotationDescriber::label(const Stroke &stroke, int index, int count,
    const std::vector<AnnotationTextRegion> &textRegions, const QSizeF &canvasSize)
{
    const QLocale locale;
    QStringList parts {
        spoken("Annotation %1 of %2",
            "Screen reader position within the list of annotations on the canvas, e.g. 'Annotation "
            "2 of 5'.")
            .arg(locale.toString(index), locale.toString(count)),
        kindDescription(stroke)
    };
    // With no regions at all the note is left out; "Covers no recognized text" is said only when
    // there are regions and none is listed as covered.
    if (stroke.tool == Stroke::Tool::redact && !textRegions.empty()) {
        const QString covered = coveredText(stroke, textRegions, canvasSize);
        parts << (covered.isEmpty()
                ? spoken("Covers no recognized text",
                    "Screen reader note that a redaction doesn't overlap any recognized text.")
                : spoken("Covers %1", "Screen reader note listing the recognized text a redaction covers.")
                      .arg(covered));
    }
    return parts.join(QStringLiteral(". "));
}

QString AnnotationDescriber::percentText(double fraction)
{
    // NaN and both infinities become 0, since clamping would let NaN through to the integer
    // conversion. Finite values are limited to the screenshot: 1.2 reads as 100% and -0.1 as 0%. A
    // fraction of 0.125 gives 12.5, which rounds to 12.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const QLocale locale;
    // Halves to even, as number formatting rounds.
    const int whole = static_cast<int>(std::nearbyint(clamped * 100));
    return locale.toString(whole) + locale.percent();
}

QString AnnotationDescriber::positionDescription(const QRectF &rect)
{
    // The distances are those of the centre, not of the top left corner: a rectangle starting at
    // 0.2 with width 0.4 is "40% from the left" and "40% wide".
    return spoken("%1 from the left, %2 from the top, %3 wide, %4 tall",
        "Screen reader description of an annotation's position and size as percentages of the screenshot.")
        .arg(percentText(rect.center().x()), percentText(rect.center().y()), percentText(rect.width()),
            percentText(rect.height()));
}

QString AnnotationDescriber::positionDescription(const Stroke &stroke, const QSizeF &canvasSize)
{
    return positionDescription(AnnotationGeometry::bounds(stroke, canvasSize));
}

QString AnnotationDescriber::cropPositionDescription(const StrokePoint &from, const StrokePoint &to)
{
    // The two corners may come in any order, as a drag can go in any direction. From (0.8, 0.2) to
    // (0.3, 0.6) gives left 0.3, top 0.2, width 0.5 and height 0.4, spoken as 55% from the left
    // and 40% from the top.
    return positionDescription(QRectF(
        std::min(from.x, to.x), std::min(from.y, to.y), std::abs(to.x - from.x), std::abs(to.y - from.y)));
}

QString AnnotationDescriber::pointDescription(const QPointF &point)
{
    // Both values go into one arg call, which fills the places in a single pass and never rescans
    // the inserted percent signs.
    return spoken("%1 from the left, %2 from the top",
        "Screen reader description of a point's position on the screenshot, as percentages from the left and "
        "top "
        "edges.")
        .arg(percentText(point.x()), percentText(point.y()));
}

} // namespace tessaly
