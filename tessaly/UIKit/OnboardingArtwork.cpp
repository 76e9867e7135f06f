/*
 * Paints the onboarding illustrations from plain shapes, each looked up by name. paint() turns the
 * scheme into a palette, fills the frame with a rounded wash, then maps the fixed stage onto the
 * frame and runs the scene that sceneFor() found. The scenes share small helpers for boxes, cards,
 * keys, ticks and sparkles. Pen, brush and font carry over from one call to the next, so a scene
 * sets what it needs before drawing, and later shapes cover earlier ones.
 */
#include "tessaly/UIKit/OnboardingArtwork.h"

#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <functional>

namespace tessaly {

namespace {

// Every scene is drawn on a 320 x 180 stage, scaled to fit the frame and centred in it.
constexpr QSizeF stage { 320, 180 };

// The colours of one scheme, worked out once per paint, so that no scene has to ask for the scheme
// itself.
struct Palette {
    QColor wash; // behind the scene
    QColor card; // screenshots, folders, keys
    QColor line; // outlines
    QColor text; // text lines inside cards
    QColor ink; // key labels
    QColor accent;
    QColor accentSoft;
    QColor green;
};

Palette paletteFor(ColorScheme scheme)
{
    const QColor accent = AppColor::accent(scheme);
    // The values follow the order of the members above; a new member needs its value at the same
    // place.
    return { withOpacity(accent, scheme == ColorScheme::dark ? 0.16 : 0.09), AppColor::card(scheme),
        AppColor::inkHairline(scheme), withOpacity(AppColor::ink(scheme), 0.22), AppColor::ink(scheme),
        accent, withOpacity(accent, 0.3), AppColor::green(scheme) };
}

// An outline with zero alpha means no pen at all. Otherwise the line is 1 stage unit wide and
// grows with the scene's scale.
void roundedBox(QPainter &p, const QRectF &box, qreal radius, const QColor &fill, const QColor &outline)
{
    p.setPen(outline.alpha() ? QPen(outline, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
}

// `gap` runs from the top of one line to the top of the next, and the last line is cut to 60%,
// like the end of a paragraph. With width 100, count 2 and gap 9, the bars are 100 long at 0 and
// 60 long at 9. A count of 1 gives just the short bar.
void textLines(QPainter &p, const Palette &c, QPointF origin, qreal width, int count, qreal gap = 9)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c.text);
    for (int i = 0; i < count; ++i) {
        const qreal length = width * (i == count - 1 ? 0.6 : 1.0);
        p.drawRoundedRect(QRectF(origin + QPointF(0, i * gap), QSizeF(length, 4)), 2, 2);
    }
}

// A screenshot: a window with its title bar dots, a picture of hills under a sun and two lines.
void screenshotCard(QPainter &p, const Palette &c, const QRectF &box)
{
    roundedBox(p, box, 8, c.card, c.line);
    p.setPen(Qt::NoPen);
    p.setBrush(c.text);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(box.left() + 10 + i * 8, box.top() + 9), 2.5, 2.5);
    // Half the box's height; the offsets around it are fixed. In a box of 120 x 96 the picture is
    // 104 x 48 and ends at 66, and the two lines below start at 74 and 82.
    const QRectF picture(box.left() + 8, box.top() + 18, box.width() - 16, box.height() * 0.5);
    p.setBrush(c.accentSoft);
    p.drawRoundedRect(picture, 4, 4);
    QPainterPath hills;
    // The outline runs between the picture's bottom corners, with peaks at 35% and 75% of its
    // width. As y grows downwards, the smaller height fraction (0.35) is the higher peak.
    hills.moveTo(picture.bottomLeft());
    hills.lineTo(picture.left() + picture.width() * 0.35, picture.top() + picture.height() * 0.45);
    hills.lineTo(picture.left() + picture.width() * 0.55, picture.top() + picture.height() * 0.7);
    hills.lineTo(picture.left() + picture.width() * 0.75, picture.top() + picture.height() * 0.35);
    hills.lineTo(picture.bottomRight());
    hills.closeSubpath();
    p.setBrush(c.accent);
    p.drawPath(hills);
    p.setBrush(c.card);
    p.drawEllipse(QPointF(picture.left() + picture.width() * 0.22, picture.top() + picture.height() * 0.3),
        picture.height() * 0.12, picture.height() * 0.12);
    textLines(p, c, QPointF(box.left() + 8, picture.bottom() + 8), box.width() - 16, 2, 8);
}

// Four curves join the tips, each pulled towards the centre by its control point. For radius 14
// that point lies 3.08 from the centre on both axes. A larger share than 0.22 makes the star
// fuller; at 0.5 the sides would be straight and the star a diamond.
void sparkle(QPainter &p, QPointF centre, qreal radius, const QColor &color)
{
    QPainterPath star;
    const qreal waist = radius * 0.22;
    star.moveTo(centre + QPointF(0, -radius));
    star.quadTo(centre + QPointF(waist, -waist), centre + QPointF(radius, 0));
    star.quadTo(centre + QPointF(waist, waist), centre + QPointF(0, radius));
    star.quadTo(centre + QPointF(-waist, waist), centre + QPointF(-radius, 0));
    star.quadTo(centre + QPointF(-waist, -waist), centre + QPointF(0, -radius));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(star);
}

void keyCap(QPainter &p, const Palette &c, const QRectF &box, const QString &label, bool lit)
{
    // The same box 3 lower, drawn first: the cap covers all but a strip at the bottom, which reads
    // as the key's thickness.
    roundedBox(p, box.translated(0, 3), 8, c.line, Qt::transparent);
    roundedBox(p, box, 8, lit ? c.accentSoft : c.card, lit ? c.accent : c.line);
    QFont font = p.font();
    // Rounded down to whole pixels: a key 46 high gets a 16 pixel label. QFont needs a size above
    // zero, so a box must be at least 3 high.
    font.setPixelSize(int(box.height() * 0.36));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(lit ? c.accent : c.ink);
    p.drawText(box, Qt::AlignCenter, label);
}

// `size` is roughly the tick's width: for 10 it runs from 5 left of the centre, down to 3.8 below
// it, then up to 5.5 right and 4 above. The round caps add half the pen's width.
void checkMark(QPainter &p, QPointF centre, qreal size, const QColor &color, qreal width)
{
    QPainterPath tick;
    tick.moveTo(centre + QPointF(-size * 0.5, 0));
    tick.lineTo(centre + QPointF(-size * 0.12, size * 0.38));
    tick.lineTo(centre + QPointF(size * 0.55, -size * 0.4));
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the brush left by the last shape would fill the open path as if it were closed.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

// Runs clockwise from the middle of the top edge and ends there, so the path is closed. The left
// half mirrors the right one: a control point moved on one side needs the same move on the other.
QPainterPath shieldPath(const QRectF &box)
{
    QPainterPath shield;
    shield.moveTo(box.center().x(), box.top());
    shield.cubicTo(box.left() + box.width() * 0.7, box.top() + box.height() * 0.12, box.right(),
        box.top() + box.height() * 0.12, box.right(), box.top() + box.height() * 0.16);
    shield.cubicTo(box.right(), box.top() + box.height() * 0.62, box.center().x() + box.width() * 0.2,
        box.bottom() - box.height() * 0.1, box.center().x(), box.bottom());
    shield.cubicTo(box.center().x() - box.width() * 0.2, box.bottom() - box.height() * 0.1, box.left(),
        box.top() + box.height() * 0.62, box.left(), box.top() + box.height() * 0.16);
    shield.cubicTo(box.left(), box.top() + box.height() * 0.12, box.left() + box.width() * 0.3,
        box.top() + box.height() * 0.12, box.center().x(), box.top());
    return shield;
}

void welcome(QPainter &p, const Palette &c)
{
    const QRectF card(0, 0, 120, 96);
    // Both arrays are in drawing order: the upright card comes last and lies over the two tilted
    // ones.
    const std::array<qreal, 3> angles { -10, 8, 0 };
    const std::array<QPointF, 3> centres { QPointF(118, 98), QPointF(202, 98), QPointF(160, 92) };
    for (size_t i = 0; i < angles.size(); ++i) {
        p.save();
        p.translate(centres[i]);
        p.rotate(angles[i]);
        // Centred on the origin, which was just moved to the card's place, so the card turns about
        // its own middle. The save and restore around it keep one card's tilt from adding to the
        // next.
        screenshotCard(p, c, card.translated(-card.width() / 2, -card.height() / 2));
        p.restore();
    }
    sparkle(p, QPointF(248, 40), 14, c.accent);
    sparkle(p, QPointF(270, 66), 8, c.accent);
    sparkle(p, QPointF(72, 42), 7, c.accentSoft);
}

void privacy(QPainter &p, const Palette &c)
{
    const QRectF box(120, 22, 80, 100);
    p.setPen(QPen(c.green, 2));
    p.setBrush(withOpacity(c.green, 0.15));
    p.drawPath(shieldPath(box));
    const QRectF body(142, 66, 36, 28);
    p.setPen(QPen(c.green, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so this is the
    // upper half. Its ends are at y 65; the round caps carry them 2 further, into the body that
    // starts at 66 and is painted over them.
    p.drawArc(QRectF(149, 50, 22, 30), 0, 180 * 16);
    roundedBox(p, body, 5, c.green, Qt::transparent);
    textLines(p, c, QPointF(110, 142), 100, 2);
}

void search(QPainter &p, const Palette &c)
{
    screenshotCard(p, c, QRectF(70, 30, 130, 110));
    screenshotCard(p, c, QRectF(150, 48, 110, 92));
    const QPointF lens(214, 86);
    p.setPen(QPen(c.accent, 7, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first, so that the lens covers its inner end. It starts about 31 from the
    // centre, within the ring's stroke, which spans 27.5 to 32.5.
    p.drawLine(lens + QPointF(22, 22), lens + QPointF(44, 44));
    p.setPen(QPen(c.accent, 5));
    p.setBrush(withOpacity(c.card, 0.85));
    p.drawEllipse(lens, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accent);
    p.drawRoundedRect(QRectF(lens.x() - 18, lens.y() - 6, 36, 5), 2, 2);
    p.setBrush(c.text);
    p.drawRoundedRect(QRectF(lens.x() - 18, lens.y() + 4, 26, 5), 2, 2);
}

void shortcuts(QPainter &p, const Palette &c)
{
    // A region being selected, and the keys that start it.
    p.setPen(QPen(c.accent, 1.5, Qt::DashLine));
    p.setBrush(withOpacity(c.accent, 0.08));
    p.drawRect(QRectF(96, 18, 128, 62));
    // The keys stand 8 apart (62 + 70 + 8 = 140, 140 + 76 + 8 = 224): a wider key means moving
    // those to its right.
    keyCap(p, c, QRectF(62, 104, 70, 46), QStringLiteral("Ctrl"), false);
    keyCap(p, c, QRectF(140, 104, 76, 46), QStringLiteral("⇧ Shift"), false);
    keyCap(p, c, QRectF(224, 104, 46, 46), QStringLiteral("6"), true);
}

void recentPanel(QPainter &p, const Palette &c)
{
    const QRectF screen(40, 14, 240, 150);
    roundedBox(p, screen, 10, withOpacity(c.card, 0.6), c.line);
    const QRectF panel(screen.right() - 78, screen.top() + 10, 68, screen.height() - 20);
    roundedBox(p, panel, 8, c.card, c.accentSoft);
    for (int i = 0; i < 3; ++i) {
        // Thumbnails 34 high at steps of 42: the third ends at 126 of the panel's 130.
        const QRectF thumb(panel.left() + 8, panel.top() + 8 + i * 42, panel.width() - 16, 34);
        roundedBox(p, thumb, 4, i == 0 ? c.accentSoft : withOpacity(c.text, 0.5), Qt::transparent);
    }
    // The slide in from the edge.
    p.setPen(QPen(c.accent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arrow points away from the panel: its tail at 196 stops short of the panel's left edge
    // at 202, and both strokes of the head meet at the tip at 150.
    p.drawLine(QPointF(150, 90), QPointF(196, 90));
    p.drawLine(QPointF(160, 80), QPointF(150, 90));
    p.drawLine(QPointF(160, 100), QPointF(150, 90));
    textLines(p, c, QPointF(56, 40), 90, 4, 12);
}

void importFolder(QPainter &p, const Palette &c)
{
    const QRectF back(88, 40, 144, 110);
    QPainterPath tab;
    // The tab's lower half lies under the back, which has the same colour, so only the 12 above it
    // show, without a seam.
    tab.addRoundedRect(QRectF(back.left(), back.top() - 12, 56, 24), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accent);
    p.drawPath(tab);
    roundedBox(p, back, 10, c.accent, Qt::transparent);
    p.save();
    p.translate(150, 58);
    p.rotate(-8);
    screenshotCard(p, c, QRectF(-50, -40, 96, 76));
    p.restore();
    p.save();
    p.translate(178, 62);
    p.rotate(7);
    screenshotCard(p, c, QRectF(-44, -36, 90, 72));
    p.restore();
    // Painted after the cards and starting at y 80, it hides their lower parts, so they seem to
    // stick out of the folder.
    const QRectF front(back.left(), back.top() + 40, back.width(), back.height() - 40);
    roundedBox(p, front, 10, mixPerceptual(c.accent, c.card, 0.25), Qt::transparent);
}

void diagnostics(QPainter &p, const Palette &c)
{
    const QRectF board(70, 24, 180, 120);
    roundedBox(p, board, 10, c.card, c.line);
    QPainterPath pulse;
    pulse.moveTo(board.left() + 14, board.center().y());
    pulse.lineTo(board.left() + 64, board.center().y());
    // The beat rises 34 and falls 30 around the centre line, well within the 60 the board has on
    // either side.
    pulse.lineTo(board.left() + 78, board.center().y() - 34);
    pulse.lineTo(board.left() + 94, board.center().y() + 30);
    pulse.lineTo(board.left() + 108, board.center().y());
    pulse.lineTo(board.right() - 14, board.center().y());
    p.setPen(QPen(c.accent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pulse);
    // Reaches past the board's right edge (272 against 250) and its bottom edge (158 against 144);
    // being filled and drawn later, it sits on top of that corner.
    const QRectF shield(228, 104, 44, 54);
    p.setPen(QPen(c.green, 2));
    p.setBrush(c.card);
    p.drawPath(shieldPath(shield));
    checkMark(p, shield.center() + QPointF(0, -2), 18, c.green, 3);
}

void disableShortcuts(QPainter &p, const Palette &c)
{
    const QRectF board(50, 40, 220, 110);
    roundedBox(p, board, 12, c.card, c.line);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 10; ++column) {
            // Ten keys of 16 at steps of 20 end at 208 of 220, which leaves the same 12 on the
            // right as on the left.
            const QRectF key(board.left() + 12 + column * 20, board.top() + 14 + row * 22, 16, 16);
            const bool lit = row == 0 && (column == 5 || column == 6 || column == 7);
            roundedBox(
                p, key, 3, lit ? c.accentSoft : withOpacity(c.text, 0.35), lit ? c.accent : Qt::transparent);
        }
    }
    // The space bar, 8 below the last row of keys and centred: 52 + 116 / 2 is half of the board's
    // 220.
    roundedBox(p, QRectF(board.left() + 52, board.top() + 82, 116, 16), 3, withOpacity(c.text, 0.35),
        Qt::transparent);
}

void done(QPainter &p, const Palette &c)
{
    const QPointF centre(160, 84);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.green, 0.18));
    p.drawEllipse(centre, 62, 62);
    p.setBrush(c.green);
    p.drawEllipse(centre, 44, 44);
    checkMark(p, centre, 44, c.card, 8);
    const std::array<QPointF, 6> dots { QPointF(70, 40), QPointF(250, 36), QPointF(262, 120),
        QPointF(58, 128), QPointF(96, 160), QPointF(230, 164) };
    // Even places get the larger accent sparkle, odd ones the smaller soft one.
    for (size_t i = 0; i < dots.size(); ++i)
        sparkle(p, dots[i], i % 2 ? 7 : 10, i % 2 ? c.accentSoft : c.accent);
}

void screenRecording(QPainter &p, const Palette &c)
{
    // A screen with a still picture taken of one part of it, and the shutter's frame.
    const QRectF screen(56, 16, 208, 130);
    roundedBox(p, screen, 10, withOpacity(c.card, 0.6), c.line);
    screenshotCard(p, c, QRectF(84, 36, 110, 88));
    p.setPen(QPen(c.accent, 2, Qt::DashLine));
    p.setBrush(withOpacity(c.accent, 0.08));
    p.drawRect(QRectF(150, 52, 94, 70));
    p.setPen(Qt::NoPen);
    p.setBrush(c.line);
    // The stand: it starts at the screen's bottom edge (16 + 130 = 146) and is centred under it at
    // 160.
    p.drawRoundedRect(QRectF(140, 146, 40, 10), 3, 3);
    p.setBrush(c.accent);
    // The badge sits on the top right corner of the dashed region (150 + 94 = 244, 52); the three
    // lines that use this point have to move along with the region.
    p.drawEllipse(QPointF(244, 52), 10, 10);
    checkMark(p, QPointF(244, 52), 10, c.card, 2.5);
}

void shared(QPainter &p, const Palette &c)
{
    // Two computers with the same screenshot, joined through a server.
    const QRectF left(34, 54, 96, 70);
    const QRectF right(190, 54, 96, 70);
    for (const QRectF &screen : { left, right }) {
        roundedBox(p, screen, 8, c.card, c.line);
        screenshotCard(p, c, screen.adjusted(10, 8, -10, -8));
        p.setPen(Qt::NoPen);
        p.setBrush(c.line);
        p.drawRoundedRect(QRectF(screen.center().x() - 16, screen.bottom() + 4, 32, 6), 3, 3);
    }
    const QRectF server(142, 22, 36, 50);
    roundedBox(p, server, 6, c.accentSoft, c.accent);
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawEllipse(QPointF(server.left() + 9, server.top() + 11 + i * 14), 2.5, 2.5);
    }
    p.setPen(QPen(c.accent, 2, Qt::DotLine, Qt::RoundCap));
    // From the middle of the screen's inner edge up to a point 8 above the server's bottom; the
    // next line is its mirror image.
    p.drawLine(QPointF(left.right(), left.center().y()), QPointF(server.left(), server.bottom() - 8));
    p.drawLine(QPointF(right.left(), right.center().y()), QPointF(server.right(), server.bottom() - 8));
}

void notifications(QPainter &p, const Palette &c)
{
    // A notice at the top of a screen: a finished sync.
    const QRectF screen(50, 20, 220, 140);
    roundedBox(p, screen, 10, withOpacity(c.card, 0.6), c.line);
    const QRectF notice(screen.right() - 150, screen.top() + 14, 136, 44);
    roundedBox(p, notice, 8, c.card, c.accentSoft);
    p.setPen(Qt::NoPen);
    p.setBrush(c.green);
    p.drawEllipse(QPointF(notice.left() + 20, notice.center().y()), 10, 10);
    checkMark(p, QPointF(notice.left() + 20, notice.center().y()), 10, c.card, 2.5);
    textLines(p, c, QPointF(notice.left() + 38, notice.top() + 14), 84, 2, 10);
    // The bell.
    const QPointF bell(110, 110);
    QPainterPath shape;
    shape.moveTo(bell + QPointF(-22, 14));
    shape.cubicTo(bell + QPointF(-16, 6), bell + QPointF(-18, -24), bell + QPointF(0, -24));
    shape.cubicTo(bell + QPointF(18, -24), bell + QPointF(16, 6), bell + QPointF(22, 14));
    shape.closeSubpath();
    // Only the brush is set: textLines() left the painter without a pen. A helper called in
    // between that sets one would give the bell an outline.
    p.setBrush(c.accent);
    p.drawPath(shape);
    // The clapper: its top touches the bell's lower edge, as 19 - 5 = 14.
    p.drawEllipse(bell + QPointF(0, 19), 5, 5);
}

using Scene = void (*)(QPainter &, const Palette &);

// Names match exactly, case included, and an unknown one gives null, which both callers test for.
// The array's size is written out, so a new scene needs it raised as well.
Scene sceneFor(const QString &name)
{
    static const std::array<std::pair<const char *, Scene>, 12> scenes { {
        { "onb-slide-welcome", welcome },
        { "onb-slide-privacy", privacy },
        { "onb-slide-search", search },
        { "onb-slide-shortcuts", shortcuts },
        { "onb-slide-recent-panel", recentPanel },
        { "onb-slide-import-folder", importFolder },
        { "onb-slide-diagnostics", diagnostics },
        { "onb-slide-disable-shortcuts", disableShortcuts },
        { "onb-slide-done", done },
        { "onb-slide-screen-recording", screenRecording },
        { "onb-slide-shared", shared },
        { "onb-slide-notifications", notifications },
    } };
    for (const auto &[known, scene] : scenes) {
        if (name == QLatin1String(known))
            return scene;
    }
    return nullptr;
}

} // namespace

// Tells beforehand whether paint() would draw a scene or just the wash.
bool OnboardingArtwork::hasScene(const QString &name)
{
    return sceneFor(name) != nullptr;
}

void OnboardingArtwork::paint(QPainter &painter, const QString &name, const QRectF &frame, ColorScheme scheme)
{
    // A frame this small gets nothing, not even the wash.
    if (frame.width() < 2 || frame.height() < 2)
        return;
    const Palette colours = paletteFor(scheme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    roundedBox(painter, frame, 16, colours.wash, Qt::transparent);
    if (const Scene scene = sceneFor(name)) {
        // The smaller ratio keeps the whole stage visible. A frame of 640 x 400 gives min(2, 2.22)
        // = 2, so the stage covers 640 x 360 and 20 stay free above and below.
        const qreal scale = std::min(frame.width() / stage.width(), frame.height() / stage.height());
        // Set before the transform, as `frame` is in the caller's coordinates. It clips to the
        // plain rectangle, not to the wash's rounded corners.
        painter.setClipRect(frame);
        // Moves the origin to the stage's top left corner: (320, 200) - (320, 180) = (0, 20) in
        // that example. It has to come before scale(), which would otherwise multiply the offset
        // too.
        painter.translate(frame.center() - QPointF(stage.width(), stage.height()) * scale / 2);
        painter.scale(scale, scale);
        scene(painter, colours);
    }
    // Gives the caller back its own clip, transform, pen, brush and font, which the scenes change
    // freely.
    painter.restore();
}

} // namespace tessaly
