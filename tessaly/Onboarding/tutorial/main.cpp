// Draws the tutorial animation that the shortcuts window plays beside the desktop's settings:
// a keyboard-shortcuts page where the pointer clears the desktop's own bindings of Ctrl+Shift+3,
// 4 and 5 one after the other, so that Tessaly receives those keys. Run by the build:
//
//   tessaly-tutorial-animation <output.gif>
//
// The frames are drawn here rather than recorded: no desktop looks like every other, and a
// drawing scales to any theme's idea of a settings page.

#include "tessaly/Onboarding/GifAnimationWriter.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <cmath>
#include <cstdio>

using namespace tessaly;

namespace {

// The card the player shows is 835 : 883; half of that keeps the file small and still sharp at
// the window's 456 pixels.
constexpr QSize frameSize(456, 482);

const QColor desk(0xe9, 0xeb, 0xef);
const QColor windowFill(0xff, 0xff, 0xff);
const QColor sidebarFill(0xf3, 0xf4, 0xf6);
const QColor ink(0x1f, 0x23, 0x28);
const QColor faint(0x6b, 0x72, 0x7c);
const QColor line(0xd8, 0xdb, 0xe0);
// Marks whatever is active: the selected section, the row being edited, the ring of a press and
// the closing banner.
const QColor accent(0x2f, 0x6f, 0xeb);
const QColor accentSoft(0xdd, 0xe8, 0xfd);
const QColor keyFill(0xf1, 0xf2, 0xf4);

struct Row {
    QString action;
    QString keys;
};

// The order here is the order on the page and the order in which the storyboard clears the rows.
const Row rows[] = {
    { QStringLiteral("Save a screenshot"), QStringLiteral("Ctrl+Shift+3") },
    { QStringLiteral("Screenshot of an area"), QStringLiteral("Ctrl+Shift+4") },
    { QStringLiteral("Screenshot of a window"), QStringLiteral("Ctrl+Shift+5") },
};
// Must equal the number of entries in rows: both the drawing loop and the storyboard index the
// array up to this count.
constexpr int rowCount = 3;

// What one frame shows.
struct Scene {
    // The tip of the arrow, in image pixels.
    QPointF pointer;
    bool pressed = false;
    int editing = -1; // the row waiting for a new shortcut
    // Row i reads "Disabled" when i is below this count, unless it is the row being edited.
    int cleared = 0; // rows already cleared, from the top
    double doneBanner = 0; // 0..1
};

// Image coordinates, not relative to the drawn window. The step of 58 leaves 8 pixels between rows
// of height 50, so the last row ends at 150 + 2 * 58 + 50 = 316, above the hint text at 330.
QRectF rowRect(int i)
{
    return QRectF(150, 150 + i * 58, 280, 50);
}

// Derived from the row so that the drawing and the pointer's target agree. For row 0 it starts at
// 430 - 112 = 318 and 162, which leaves 12 pixels free at the right, above and below.
QRectF keysRect(int i)
{
    const QRectF row = rowRect(i);
    return QRectF(row.right() - 112, row.top() + 12, 100, 26);
}

// The path starts at (0, 0), so after the translation the tip lies exactly on `at`. The save and
// restore keep the shift, pen and brush from leaking into later drawing.
void drawPointer(QPainter &p, QPointF at, bool pressed)
{
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 19);
    arrow.lineTo(5, 14.5);
    arrow.lineTo(8.5, 22);
    arrow.lineTo(11.5, 20.5);
    arrow.lineTo(8, 13.5);
    arrow.lineTo(14, 13.5);
    arrow.closeSubpath();
    p.save();
    p.translate(at);
    // The ring is painted before the arrow so that it shows behind it.
    if (pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 70));
        p.drawEllipse(QPointF(0, 0), 13, 13);
    }
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(ink);
    p.drawPath(arrow);
    p.restore();
}

QImage draw(const Scene &scene)
{
    QImage image(frameSize, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the whole frame is filled before anything is drawn.
    image.fill(desk);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text in step with the fixed rectangles whatever the screen
    // resolution.
    font.setPixelSize(12);
    p.setFont(font);

    // The settings window.
    const QRectF window(18, 40, 420, 400);
    p.setPen(QPen(line, 1));
    p.setBrush(windowFill);
    p.drawRoundedRect(window, 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(sidebarFill);
    QPainterPath sidebar;
    sidebar.addRoundedRect(QRectF(window.left() + 1, window.top() + 1, 118, window.height() - 2), 9, 9);
    p.drawPath(sidebar);
    // Squares off the sidebar's right corners: the rounded shape ends at x = 137, and this strip
    // covers 118 to 137, up to the divider.
    p.fillRect(QRectF(window.left() + 100, window.top() + 1, 19, window.height() - 2), sidebarFill);
    p.setPen(QPen(line, 1));
    p.drawLine(QPointF(window.left() + 119, window.top() + 1), QPointF(window.left() + 119, window.bottom() - 1));
    p.setPen(ink);
    QFont title = font;
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(window.left() + 16, window.top() + 14, 100, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Settings"));
    p.setFont(font);
    const QStringList sections { QStringLiteral("Display"), QStringLiteral("Sound"), QStringLiteral("Keyboard"),
        QStringLiteral("Mouse"), QStringLiteral("Power") };
    for (int i = 0; i < sections.size(); ++i) {
        const QRectF item(window.left() + 8, window.top() + 48 + i * 30, 104, 26);
        // Index 2 is "Keyboard"; a change in the order of sections has to change this test and the
        // one below.
        if (i == 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(accentSoft);
            p.drawRoundedRect(item, 6, 6);
        }
        p.setPen(i == 2 ? accent : faint);
        p.drawText(item.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, sections[i]);
    }
    p.setFont(title);
    p.setPen(ink);
    p.drawText(QRectF(150, 62, 280, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Keyboard Shortcuts"));
    p.setFont(font);
    p.setPen(faint);
    p.drawText(QRectF(150, 116, 280, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Screenshots"));

    for (int i = 0; i < rowCount; ++i) {
        const QRectF row = rowRect(i);
        p.setPen(QPen(line, 1));
        p.setBrush(i == scene.editing ? accentSoft : windowFill);
        p.drawRoundedRect(row, 8, 8);
        p.setPen(ink);
        // The text may run to 430 - 120 = 310, 8 pixels short of the keys box.
        p.drawText(row.adjusted(12, 0, -120, 0), Qt::AlignLeft | Qt::AlignVCenter, rows[i].action);
        const QRectF keys = keysRect(i);
        if (i == scene.editing) {
            p.setPen(QPen(accent, 1.5));
            p.setBrush(windowFill);
            p.drawRoundedRect(keys, 6, 6);
            p.setPen(accent);
            p.drawText(keys, Qt::AlignCenter, QStringLiteral("Backspace"));
        } else if (i < scene.cleared) {
            p.setPen(faint);
            p.drawText(keys, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Disabled"));
        } else {
            p.setPen(QPen(line, 1));
            p.setBrush(keyFill);
            p.drawRoundedRect(keys, 6, 6);
            p.setPen(ink);
            p.drawText(keys, Qt::AlignCenter, rows[i].keys);
        }
    }

    if (scene.editing >= 0) {
        p.setPen(faint);
        p.drawText(QRectF(150, 330, 280, 40), Qt::AlignLeft | Qt::TextWordWrap,
            QStringLiteral("Press Backspace to disable the shortcut."));
    }

    // The banner fades in while it rises 20 pixels: at 0.2 its top is at 396 with opacity 0.184,
    // at 1 it rests at 380 with 0.92. The cap at 1 keeps the opacity in range and stops the rise.
    if (scene.doneBanner > 0) {
        const double t = std::min(1.0, scene.doneBanner);
        QColor fill(accent);
        fill.setAlphaF(float(0.92 * t));
        const QRectF banner(60, 380 + (1 - t) * 20, 336, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(banner, 10, 10);
        QColor text(Qt::white);
        text.setAlphaF(float(t));
        p.setPen(text);
        p.setFont(title);
        p.drawText(banner, Qt::AlignCenter, QStringLiteral("Tessaly now receives these keys"));
    }

    // Drawn last so that the pointer lies over the rows and the banner.
    drawPointer(p, scene.pointer, scene.pressed);
    return image;
}

// Expects t in 0..1 and gives exactly a at 0 and b at 1. In between, 0.2 covers only 0.104 of the
// way, while 0.5 covers half.
QPointF lerp(QPointF a, QPointF b, double t)
{
    // Eased: a pointer starts and stops gently.
    const double s = t * t * (3 - 2 * t);
    return a + (b - a) * s;
}

// Plays one scene forward and takes a picture after each change. With three rows this makes 34
// frames lasting 8.71 seconds: 900 ms of rest, 2090, 1510 and 1660 ms for the rows, then 350 ms of
// banner and 2200 ms of rest.
QList<GifAnimationWriter::Frame> storyboard()
{
    QList<GifAnimationWriter::Frame> frames;
    Scene scene;
    scene.pointer = QPointF(400, 420);
    // Draws the scene as it is at the call, so a change must be made before the hold that is to
    // show it.
    const auto hold = [&](int ms) { frames.append({ draw(scene), ms }); };
    hold(900);
    for (int i = 0; i < rowCount; ++i) {
        // Copied because the loop moves scene.pointer; easing from the moving value would distort
        // the path.
        const QPointF from = scene.pointer;
        const QPointF to = keysRect(i).center() + QPointF(-14, 2);
        // The first trip crosses most of the picture and gets 480 ms; the later ones go down a
        // single row in 300 ms.
        const int steps = i == 0 ? 8 : 5;
        for (int s = 1; s <= steps; ++s) {
            scene.pointer = lerp(from, to, double(s) / steps);
            hold(60);
        }
        scene.pressed = true;
        hold(160);
        scene.pressed = false;
        scene.editing = i;
        hold(i == 0 ? 1100 : 700);
        // Editing ends in the same step that counts the row as cleared, so no frame shows the row
        // with its old keys again.
        scene.editing = -1;
        scene.cleared = i + 1;
        hold(i == rowCount - 1 ? 500 : 350);
    }
    const QPointF from = scene.pointer;
    for (int s = 1; s <= 5; ++s) {
        scene.pointer = lerp(from, QPointF(410, 300), double(s) / 5);
        scene.doneBanner = double(s) / 5;
        hold(70);
    }
    hold(2200);
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts need the application; no screen is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is built, because QGuiApplication removes the options it
    // recognises from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.gif>\n", argv[0]);
        return 2;
    }
    const QByteArray gif = GifAnimationWriter::write(storyboard());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure on
    // the way leaves an earlier animation untouched.
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    // The order matters: nothing is opened for an empty animation, and a short write is never
    // committed. The exit status of 1 lets the build notice.
    if (gif.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(gif) != gif.size() || !file.commit()) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
