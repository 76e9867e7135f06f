// The looping GIF writer behind the tutorial animation, read back by the toolkit's own GIF
// reader, and the animation the build draws with it.

#include "tessaly/Onboarding/GifAnimationWriter.h"
#include "tessaly/Onboarding/LoopingVideoPlayer.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

using Frames = QList<GifAnimationWriter::Frame>;

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Every pixel its own random colour from a small set: long runs never form, so the string
// table fills and starts over many times, and the code width passes every step to 12 bits.
QImage noise(QSize size, int colors, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(int(random.bounded(colors)) * 7, 40, 200 - int(random.bounded(colors))));
    return image;
}

// More than 256 colours: a smooth ramp, as antialiased edges make.
QImage ramp(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

struct Decoded {
    QList<QImage> frames;
    QList<int> delays;
    int loopCount = 0;
};

Decoded decode(const QByteArray &gif)
{
    QBuffer buffer;
    buffer.setData(gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    Decoded decoded;
    decoded.loopCount = reader.loopCount();
    for (;;) {
        const QImage frame = reader.read();
        if (frame.isNull())
            break;
        decoded.frames.append(frame.convertToFormat(QImage::Format_RGB32));
        decoded.delays.append(reader.nextImageDelay());
    }
    return decoded;
}

TEST(GifAnimationWriter, TheToolkitReadsBackEveryFrameAsWrittenAndLoopsForEver)
{
    const QSize small(37, 23);
    QImage moved = filled(small, Qt::white);
    moved.setPixel(30, 20, qRgb(255, 0, 0));
    QImage edited = moved;
    QPainter(&edited).fillRect(QRect(3, 4, 9, 5), QColor(20, 120, 220));
    struct Case {
        const char *name;
        Frames frames;
    } cases[] = {
        { "one flat frame", { { filled(small, QColor(10, 20, 30)), 100 } } },
        // The second frame changes one pixel, the third a block, the fourth nothing at all.
        { "frames that change little",
            { { filled(small, Qt::white), 100 }, { moved, 250 }, { edited, 40 }, { edited, 1000 } } },
        { "a table that fills and starts over",
            { { noise(QSize(211, 157), 200, 1), 100 }, { noise(QSize(211, 157), 200, 2), 100 } } },
        { "few colours, long strings", { { noise(QSize(640, 90), 2, 3), 100 } } },
        { "more colours than a palette holds", { { ramp(QSize(300, 300)), 100 }, { filled(QSize(300, 300), Qt::black), 100 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray gif = GifAnimationWriter::write(c.frames);
        ASSERT_FALSE(gif.isEmpty());
        const QList<QImage> expected = GifAnimationWriter::quantized(c.frames);
        const Decoded decoded = decode(gif);
        EXPECT_EQ(decoded.loopCount, -1); // for ever
        ASSERT_EQ(decoded.frames.size(), c.frames.size());
        for (qsizetype i = 0; i < decoded.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(decoded.frames[i], expected[i]);
            EXPECT_EQ(decoded.delays[i], c.frames[i].delayMs);
        }
    }
}

TEST(GifAnimationWriter, ColoursArePreservedWhenTheyFitAndOtherwiseShownAsTheNearestKept)
{
    QImage two = filled(QSize(8, 8), QColor(200, 10, 10));
    two.setPixel(1, 1, qRgb(1, 2, 3));
    EXPECT_EQ(GifAnimationWriter::quantized({ { two, 100 } }).first(), two);

    // Each colour left out is shown as the nearest one the palette kept.
    const QImage many = ramp(QSize(300, 300));
    const QImage shown = GifAnimationWriter::quantized({ { many, 100 } }).first();
    QSet<QRgb> kept;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            kept.insert(shown.pixel(x, y) | 0xff000000);
    ASSERT_LE(kept.size(), 256);
    const auto distance = [](QRgb a, QRgb b) {
        const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
        return dr * dr + dg * dg + db * db;
    };
    int notNearest = 0;
    for (int y = 0; y < many.height(); y += 7)
        for (int x = 0; x < many.width(); x += 5) {
            const int best = distance(many.pixel(x, y), shown.pixel(x, y));
            for (const QRgb candidate : kept)
                notNearest += distance(many.pixel(x, y), candidate) < best;
        }
    EXPECT_EQ(notNearest, 0);
}

TEST(GifAnimationWriter, FramesThatCannotMakeOneAnimationGiveNothing)
{
    const QImage a = filled(QSize(4, 4), Qt::red);
    EXPECT_TRUE(GifAnimationWriter::write({}).isEmpty());
    EXPECT_TRUE(GifAnimationWriter::write({ { a, 100 }, { filled(QSize(5, 4), Qt::red), 100 } }).isEmpty());
    EXPECT_TRUE(GifAnimationWriter::write({ { a, 100 }, { QImage(), 100 } }).isEmpty());
    EXPECT_TRUE(GifAnimationWriter::write({ { filled(QSize(70000, 1), Qt::red), 100 } }).isEmpty());
}

// The animation the build draws beside the program, played as the shortcuts window plays it.
TEST(TutorialAnimation, TheBuildDrawsALoopingAnimationThePlayerShows)
{
    LoopingVideoPlayer player(QStringLiteral("keyboard_shortcuts_absent"), QStringLiteral("gif"));
    player.setSource(QStringLiteral(TESSALY_TUTORIAL_ANIMATION));
    ASSERT_FALSE(player.showsPlaceholder());
    EXPECT_GT(player.movie()->frameCount(), 20);
    // It says what the window is for: the desktop's bindings go, frame by frame.
    QImageReader reader(QStringLiteral(TESSALY_TUTORIAL_ANIMATION));
    EXPECT_EQ(reader.size(), QSize(456, 482));
    EXPECT_EQ(reader.loopCount(), -1);
    const QImage first = reader.read();
    QImage last;
    for (QImage next = reader.read(); !next.isNull(); next = reader.read())
        last = next;
    EXPECT_NE(first, last);
}

} // namespace
