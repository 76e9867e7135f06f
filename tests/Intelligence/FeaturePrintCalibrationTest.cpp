// The feature-print threshold of the content test, checked against our descriptor on rendered
// 1280 x 800 screenshots (the test prints each distance). Measured with descriptor revision 1:
//   related pairs (must be below)          unrelated pairs (must not be below)
//   page scrolled 60 px            0.367   page / chat               1.273
//   page scrolled 300 px           0.025   page / code               1.352
//   next page of the document      0.024   page / spreadsheet        1.083
//   chat with one more message     0.515   page / photo              1.349
//   code scrolled 5 lines          0.079   chat / code               0.810
//                                          chat / spreadsheet        1.335
//                                          code / photo              1.434
//                                          spreadsheet / photo       1.401
// Related pairs reach 0.515, unrelated ones start at 0.810: the threshold, 0.65, lies between.
// The weakest related pair is the chat that got one more message (every bubble moved up one
// place and changed sides); the closest unrelated pair is two dark windows, chat and code.
#include "Intelligence/ScreenshotContentSimilarity.h"
#include "VisionTypes/FeaturePrint.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace tessaly::test {
namespace {

constexpr int width = 1280;
constexpr int height = 800;

QString sentence(int seed, int words)
{
    static const char *const vocabulary[] = { "library", "stack", "capture", "window", "search", "the",
        "settings", "quarterly", "report", "invoice", "meeting", "notes", "panel", "shared", "with", "review" };
    QStringList out;
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    for (int i = 0; i < words; ++i) {
        state = state * 1664525u + 1013904223u;
        out.append(QString::fromLatin1(vocabulary[(state >> 16) % 16]));
    }
    return out.join(QLatin1Char(' '));
}

QImage canvas(QColor background)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

// A document window: title bar, sidebar, a page of headed paragraphs scrolled by `scroll` pixels.
QImage documentPage(int scroll, int textSeed = 1)
{
    QImage image = canvas(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, width, 40, QColor(0xe8, 0xe8, 0xe8));
    p.setBrush(QColor(0xff, 0x5f, 0x57));
    p.drawEllipse(14, 13, 14, 14);
    p.fillRect(0, 40, 220, height - 40, QColor(0xf3, 0xf3, 0xf3));
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    for (int i = 0; i < 14; ++i)
        p.drawText(20, 80 + i * 30, sentence(100 + i, 2));
    p.setClipRect(220, 40, width - 220, height - 40);
    for (int block = 0; block < 12; ++block) {
        const int top = 60 + block * 150 - scroll;
        p.fillRect(260, top, 640, 36, QColor(0x2f, 0x6f, 0xd6));
        p.setPen(Qt::white);
        p.drawText(272, top + 25, sentence(textSeed * 50 + block, 4));
        p.setPen(Qt::black);
        for (int line = 0; line < 4; ++line)
            p.drawText(260, top + 64 + line * 22, sentence(textSeed * 500 + block * 10 + line, 11));
    }
    return image;
}

// A dark chat: bubbles alternating left and right, the newest at the bottom, `messages` shown.
QImage chat(int messages)
{
    QImage image = canvas(QColor(0x1e, 0x1e, 0x1e));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    for (int i = 0; i < messages; ++i) {
        const int bottom = height - 30 - (messages - 1 - i) * 70;
        const bool mine = i % 3 == 1;
        const QRect bubble(mine ? width - 560 : 40, bottom - 50, 520, 50);
        p.setPen(Qt::NoPen);
        p.setBrush(mine ? QColor(0x0a, 0x84, 0xff) : QColor(0x3a, 0x3a, 0x3c));
        p.drawRoundedRect(bubble, 18, 18);
        p.setPen(Qt::white);
        p.drawText(bubble.adjusted(16, 0, -16, 0), Qt::AlignVCenter, sentence(i, 7));
    }
    return image;
}

// A dark code editor with a line-number gutter, scrolled by whole lines.
QImage code(int firstLine)
{
    QImage image = canvas(QColor(0x28, 0x2c, 0x34));
    QPainter p(&image);
    p.fillRect(0, 0, 60, height, QColor(0x21, 0x25, 0x2b));
    p.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 12));
    const QColor colours[] = { QColor(0xc6, 0x78, 0xdd), QColor(0x98, 0xc3, 0x79), QColor(0xe5, 0xc0, 0x7b),
        QColor(0x61, 0xaf, 0xef) };
    for (int row = 0; row < 38; ++row) {
        const int line = firstLine + row;
        p.setPen(QColor(0x63, 0x6d, 0x83));
        p.drawText(10, 20 + row * 20, QString::number(line));
        p.setPen(colours[line % 4]);
        p.drawText(80 + (line % 5) * 24, 20 + row * 20, sentence(line, 2 + line % 6));
    }
    return image;
}

QImage spreadsheet()
{
    QImage image = canvas(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, width, 70, QColor(0x21, 0x73, 0x46));
    p.setPen(QColor(0xd0, 0xd0, 0xd0));
    for (int x = 0; x < width; x += 100)
        p.drawLine(x, 70, x, height);
    for (int y = 70; y < height; y += 24)
        p.drawLine(0, y, width, y);
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int row = 0; row < 30; ++row) {
        for (int column = 0; column < 12; ++column)
            p.drawText(column * 100 + 6, 88 + row * 24, QString::number((row * 37 + column * 11) % 1000));
    }
    return image;
}

QImage photo()
{
    QImage image = canvas(Qt::black);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(0x87, 0xce, 0xeb));
    sky.setColorAt(0.6, QColor(0xfd, 0xb8, 0x13));
    sky.setColorAt(1, QColor(0x2e, 0x4a, 0x1e));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(900, 300, 120);
    sun.setColorAt(0, Qt::white);
    sun.setColorAt(1, Qt::transparent);
    p.fillRect(image.rect(), sun);
    return image;
}

struct Pair {
    const char *name;
    std::function<QImage()> first;
    std::function<QImage()> second;
};

float distanceOf(const Pair &pair)
{
    const auto a = FeaturePrint::describe(pair.first());
    const auto b = FeaturePrint::describe(pair.second());
    EXPECT_TRUE(a && b);
    return a && b ? a->distance(*b).value_or(-1) : -1;
}

// Screenshots of one thing: a page scrolled a little or a lot, the next page of the same
// document, a chat that got one more message, code scrolled by five lines.
const std::vector<Pair> related {
    { "page scrolled 60 px", [] { return documentPage(0); }, [] { return documentPage(60); } },
    { "page scrolled 300 px", [] { return documentPage(0); }, [] { return documentPage(300); } },
    { "next page of the document", [] { return documentPage(0, 1); }, [] { return documentPage(0, 2); } },
    { "chat with one more message", [] { return chat(9); }, [] { return chat(10); } },
    { "code scrolled 5 lines", [] { return code(1); }, [] { return code(6); } },
};

// Screenshots of different things.
const std::vector<Pair> unrelated {
    { "page / chat", [] { return documentPage(0); }, [] { return chat(10); } },
    { "page / code", [] { return documentPage(0); }, [] { return code(1); } },
    { "page / spreadsheet", [] { return documentPage(0); }, [] { return spreadsheet(); } },
    { "page / photo", [] { return documentPage(0); }, [] { return photo(); } },
    { "chat / code", [] { return chat(10); }, [] { return code(1); } },
    { "chat / spreadsheet", [] { return chat(10); }, [] { return spreadsheet(); } },
    { "code / photo", [] { return code(1); }, [] { return photo(); } },
    { "spreadsheet / photo", [] { return spreadsheet(); }, [] { return photo(); } },
};

TEST(FeaturePrintCalibration, ThresholdSeparatesRelatedFromUnrelatedScreenshots)
{
    const float threshold = ScreenshotContentSimilarity::featurePrintDistanceThreshold;
    for (const Pair &pair : related) {
        const float distance = distanceOf(pair);
        std::printf("related   %-28s %.3f\n", pair.name, double(distance));
        EXPECT_GE(distance, 0.0f) << pair.name;
        EXPECT_LT(distance, threshold) << pair.name;
    }
    for (const Pair &pair : unrelated) {
        const float distance = distanceOf(pair);
        std::printf("unrelated %-28s %.3f\n", pair.name, double(distance));
        EXPECT_GE(distance, threshold) << pair.name;
    }
}

TEST(FeaturePrintCalibration, DescriptorShape)
{
    const auto print = FeaturePrint::describe(documentPage(0));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->values().size(), size_t(FeaturePrint::descriptorLength));
    EXPECT_NEAR(*print->distance(*print), 0.0f, 1e-6f);
    // The same look at another size gives nearly the same print.
    const auto half = FeaturePrint::describe(documentPage(0).scaled(640, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    EXPECT_LT(*print->distance(*half), 0.1f);
    // Through the stored form unchanged.
    EXPECT_EQ(FeaturePrint::decode(FeaturePrint::encode(print->values()))->values(), print->values());
    // A blank image has a print of zeros; no image has none.
    const auto blank = FeaturePrint::describe(canvas(Qt::white));
    ASSERT_TRUE(blank);
    EXPECT_EQ(*blank->distance(*blank), 0.0f);
    EXPECT_FALSE(FeaturePrint::describe(QImage()));
}

// An opaque picture is read in place and a picture with an alpha channel through its flattening
// onto white: the same pixels give the same print either way, and a transparent area reads as
// white.
TEST(FeaturePrintCalibration, OpaqueAndAlphaFormsOfOnePictureGiveOnePrint)
{
    const QImage page = documentPage(3).convertToFormat(QImage::Format_RGB32);
    const auto opaque = FeaturePrint::describe(page);
    ASSERT_TRUE(opaque);
    for (const QImage::Format format :
        { QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888 }) {
        const auto other = FeaturePrint::describe(page.convertToFormat(format));
        ASSERT_TRUE(other) << format;
        EXPECT_EQ(other->values(), opaque->values()) << format;
    }
    // Half see-through: premultiplied on the way or beforehand, the same print.
    QImage veiled = page.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < veiled.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(veiled.scanLine(y));
        for (int x = 0; x < veiled.width(); ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), (x * 7 + y * 3) % 256);
    }
    EXPECT_EQ(FeaturePrint::describe(veiled)->values(),
        FeaturePrint::describe(veiled.convertToFormat(QImage::Format_ARGB32_Premultiplied))->values());
    EXPECT_NE(FeaturePrint::describe(veiled)->values(), opaque->values());
    QImage clear(page.size(), QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_EQ(FeaturePrint::describe(clear)->values(), FeaturePrint::describe(canvas(Qt::white))->values());
}

} // namespace
} // namespace tessaly::test
