// Where the near-blank bound of the junk triage falls on the aesthetics heuristic's scale:
// generated blank pictures must score below it and ordinary screenshots above it. The figures
// are printed so that a change of the heuristic shows what it does to the bound.

#include "Intelligence/AestheticsHeuristic.h"
#include "Platform/Vision/OpenCVImageAnalyzer.h"
#include "tessaly/Maintenance/JunkCandidateFinder.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace tessaly::test {
namespace {

// Every generated picture has this size, so the scores differ by content and not by resolution.
QImage canvas(QColor fill)
{
    QImage image(1440, 900, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// A window of an ordinary program: a title bar, a side bar, lines of text.
QImage documentWindow(QColor background, QColor ink)
{
    QImage image = canvas(background);
    QPainter painter(&image);
    painter.fillRect(0, 0, 1440, 40, QColor(0xde, 0xe1, 0xe6));
    // The side bar starts under the 40 pixel title bar and fills the rest of the height: 40 + 860
    // = 900.
    painter.fillRect(0, 40, 260, 860, QColor(0xf3, 0xf4, 0xf6));
    QFont font = painter.font();
    // A size in pixels keeps the text the same height whatever the screen's resolution.
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(ink);
    // Baselines run from 80 to 80 + 39 * 20 = 860, so all forty lines fall inside the 900 pixel
    // height.
    for (int line = 0; line < 40; ++line)
        painter.drawText(300, 80 + line * 20,
            QStringLiteral("Quarterly report %1: revenue grew in every region, "
                           "costs fell and the outlook stays positive.")
                .arg(line));
    for (int item = 0; item < 20; ++item)
        painter.drawText(20, 80 + item * 28, QStringLiteral("Folder %1").arg(item));
    // One saturated block in a picture that is otherwise nearly free of colour.
    painter.fillRect(1200, 60, 200, 120, QColor(0x2f, 0x80, 0xed));
    return image;
}

// The shapes come from arithmetic on the index and not from random numbers, so the picture and its
// score repeat from run to run.
QImage photoLike()
{
    QImage image = canvas(Qt::black);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    sky.setColorAt(1, QColor(0xf2, 0xa6, 0x5a));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 300; ++i) {
        // The hue wraps round the colour circle and the brightness stays within 90 to 239. For i =
        // 10 the hue is 370 % 360 = 10 and the brightness 90 + 130 = 220.
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 90 + (i * 13) % 150));
        // Centres stay in the lower half, leaving the upper gradient mostly clear. For i = 10 the
        // centre is (1490 % 1440, 450 + 710 % 450) = (50, 710), with radii 20 and 18.
        painter.drawEllipse(QPoint((i * 149) % 1440, 450 + (i * 71) % 450), 10 + i % 30, 8 + i % 20);
    }
    return image;
}

TEST(NearBlankBound, BlankPicturesFallBelowItAndOrdinaryScreenshotsStayAbove)
{
    OpenCVImageAnalyzer analyzer;
    struct Case {
        const char *name;
        std::function<QImage()> make;
        bool nearBlank;
    };
    const std::vector<Case> cases {
        { "white", [] { return canvas(Qt::white); }, true },
        { "black", [] { return canvas(Qt::black); }, true },
        { "mid grey", [] { return canvas(QColor(128, 128, 128)); }, true },
        { "window background grey", [] { return canvas(QColor(0xf3, 0xf4, 0xf6)); }, true },
        { "white with one thin line",
            [] {
                QImage image = canvas(Qt::white);
                // The temporary painter ends with this statement, so painting is finished before
                // the image is returned. The line covers 1,240 of 1,296,000 pixels, about 0.1
                // percent.
                QPainter(&image).fillRect(100, 450, 1240, 1, Qt::lightGray);
                return image;
            },
            true },
        { "document window, light", [] { return documentWindow(Qt::white, QColor(0x1f, 0x23, 0x28)); },
            false },
        { "document window, dark",
            [] { return documentWindow(QColor(0x1e, 0x1e, 0x1e), QColor(0xe6, 0xe6, 0xe6)); }, false },
        { "photograph-like", photoLike, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each picture takes both steps, measuring and scoring, so a change in either can move it
        // across the bound.
        const float score = AestheticsHeuristic::score(analyzer.measure(c.make()));
        std::cout << "aesthetics score, " << c.name << ": " << score << "\n";
        // Both comparisons are strict: a score equal to the bound fails whichever side was
        // expected.
        if (c.nearBlank)
            EXPECT_LT(score, JunkCandidateFinder::nearBlankScoreBound);
        else
            EXPECT_GT(score, JunkCandidateFinder::nearBlankScoreBound);
    }
}

} // namespace
} // namespace tessaly::test
