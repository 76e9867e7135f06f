// The read-only strokes view: redaction patches made away from the GUI thread, stored back on it,
// drawn only while they match their stroke, and black wherever no usable patch exists.

#include "tessaly/Editor/AnnotationStrokesView.h"

#include "Drawing/AnnotationGeometry.h"
#include "Drawing/RedactionRenderer.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace tessaly;

namespace {

// Each test shows a strokes view whose patch jobs wait in a queue, then paints the view into a
// white picture and probes single pixels. The fixture's queue stands in for the worker: the view
// hands its jobs to the runner, and running one by hand posts the result back, so a test can
// change the strokes, the image or the view between request and delivery. All positions are
// normalized, so on this 200x100 view a redaction starting at 0.2 covers x 40 to 120 and y 20 to
// 80, and the probe points follow from that.
const QSize viewSize(200, 100);

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    // The fixed seed makes every call with the same size return the same picture. It holds white
    // and blue pixels only, so a black pixel in a rendering can't come from the image.
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, (random() & 1) ? Qt::white : Qt::blue);
    }
    return image;
}

Stroke strokeOf(Stroke::Tool tool, std::vector<StrokePoint> points)
{
    // Each call makes a new id, and patches are looked up by id, so two strokes built with equal
    // points still count as different redactions.
    return Stroke(QUuid::createUuid(), std::move(points), CodableColor { 1, 0, 0, 1 }, 3, tool);
}

Stroke redaction(Stroke::RedactStyle style, double left = 0.2)
{
    // The two points are opposite corners of the box. With left 0.5 it spans 0.5 to 0.9, which is
    // x 100 to 180 in the view; a left above 0.6 would run past the right edge.
    Stroke stroke = strokeOf(Stroke::Tool::redact, { { left, 0.2, 1 }, { left + 0.4, 0.8, 1 } });
    stroke.redactStyle = style;
    return stroke;
}

// Works on a copy that keeps the id, so the view sees the same stroke at a new place and not a new
// stroke.
Stroke moved(Stroke stroke, double dx)
{
    for (StrokePoint &point : stroke.points)
        point.x += dx;
    return stroke;
}

// Holds the patch work so each test decides when, and in which order, it runs.
struct HeldWork {
    std::deque<std::function<void()>> queue;

    AnnotationStrokesView::WorkRunner runner()
    {
        // The runner keeps a pointer to this object, so it must outlive every view that was given
        // the runner.
        return [this](std::function<void()> work) { queue.push_back(std::move(work)); };
    }
    // Runs one held task (the newest when newestFirst) and delivers its result.
    void runOne(bool newestFirst = false)
    {
        ASSERT_FALSE(queue.empty());
        // The task is copied out before the pop destroys its element, and it is off the queue
        // before it runs, so work it might add isn't popped by mistake.
        std::function<void()> work = newestFirst ? queue.back() : queue.front();
        newestFirst ? queue.pop_back() : queue.pop_front();
        work();
        // No event loop runs in these tests; without this call a result posted to the GUI thread
        // would stay undelivered.
        QCoreApplication::sendPostedEvents();
    }
    void runAll()
    {
        while (!queue.empty())
            runOne();
    }
};

QImage rendered(AnnotationStrokesView &view)
{
    QImage image(viewSize, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    // Leaving out the window background flag keeps the white fill wherever the view paints
    // nothing, so white in the result means "not drawn".
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool isBlack(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y) == QColor(Qt::black);
}

struct AnnotationStrokesViewTest : ::testing::Test {
    HeldWork work;
    QImage base = noise(400, 200);

    std::unique_ptr<AnnotationStrokesView> shownView(std::vector<Stroke> strokes, QImage image)
    {
        auto view = std::make_unique<AnnotationStrokesView>(
            std::move(strokes), std::move(image), nullptr, work.runner());
        view->resize(viewSize);
        view->show();
        return view;
    }
};

} // namespace

TEST_F(AnnotationStrokesViewTest, WithoutABaseImageEveryRedactionIsBlackAndNoWorkStarts)
{
    auto view = shownView(
        { redaction(Stroke::RedactStyle::blur), redaction(Stroke::RedactStyle::pixelate, 0.5) }, {});
    EXPECT_TRUE(work.queue.empty());
    const QImage image = rendered(*view);
    // x 60 lies only in the first box (40 to 120) and x 170 only in the second (100 to 180), so
    // each redaction is proved separately; x 20 lies outside both.
    EXPECT_TRUE(isBlack(image, 60, 50));
    EXPECT_TRUE(isBlack(image, 170, 50));
    EXPECT_EQ(image.pixelColor(20, 50), QColor(Qt::white));
}

TEST_F(AnnotationStrokesViewTest, AStrokeOfAnUnknownToolBlacksTheWholeView)
{
    JsonValue json(JsonValue::Object {});
    Result<JsonValue> parsed = parseJson(QByteArrayView(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
        "points":[{"x":0.1,"y":0.2,"pressure":1}],"color":{"red":1,"green":0,"blue":0,"alpha":1},
        "lineWidth":3,"tool":"smartRedact"})"));
    ASSERT_TRUE(parsed.ok());
    const Stroke unknown = *Stroke::fromJson(*parsed);
    auto view = shownView({ strokeOf(Stroke::Tool::pen, { { 0.5, 0.5, 1 } }), unknown }, base);
    const QImage image = rendered(*view);
    // The corners are far from both strokes' points, so black there shows that the whole area is
    // covered and not just a box around the unknown stroke.
    for (const QPoint &point : { QPoint(0, 0), QPoint(100, 50), QPoint(199, 99) })
        EXPECT_TRUE(isBlack(image, point.x(), point.y()));
}

TEST_F(AnnotationStrokesViewTest, ABlurPatchIsMadeAwayAndDrawnInsideItsBox)
{
    const Stroke blur = redaction(Stroke::RedactStyle::blur);
    auto view = shownView({ blur, redaction(Stroke::RedactStyle::solid, 0.5) }, base);
    ASSERT_EQ(work.queue.size(), 1u) << "a solid redaction never needs a patch";
    EXPECT_TRUE(isBlack(rendered(*view), 60, 50)) << "black until the patch arrives";

    work.runAll();
    ASSERT_TRUE(view->patches().contains(blur.id()));
    const RedactPatch &patch = view->patches().value(blur.id());
    // Rendering the same box directly gives the reference; exact equality shows that the view
    // passes on the full base image and the stroke's spanned rectangle unchanged.
    const QImage expected = *RedactionRenderer::renderPatch(
        Stroke::RedactStyle::blur, base, AnnotationGeometry::spannedRect(blur), std::nullopt);
    EXPECT_EQ(patch.image, expected);
    const QImage image = rendered(*view);
    EXPECT_FALSE(isBlack(image, 60, 50));
    // White would mean that nothing was painted over the fill, so this rules out a patch that is
    // stored but not drawn.
    EXPECT_NE(image.pixelColor(60, 50), QColor(Qt::white));
    EXPECT_TRUE(isBlack(image, 160, 50)); // the solid one

    // Nothing changed: showing again starts no work.
    view->hide();
    view->show();
    EXPECT_TRUE(work.queue.empty());
}

TEST_F(AnnotationStrokesViewTest, AMovedRedactionIsBlackUntilItsNewPatchArrives)
{
    const Stroke blur = redaction(Stroke::RedactStyle::blur);
    auto view = shownView({ blur }, base);
    work.runAll();
    view->setStrokes({ moved(blur, 0.3) });
    // The box moved from x 40..120 to x 100..180, so x 150 is covered only by the new one.
    EXPECT_TRUE(isBlack(rendered(*view), 150, 50)) << "the old patch is not drawn for the new box";
    ASSERT_EQ(work.queue.size(), 1u);
    work.runAll();
    EXPECT_FALSE(isBlack(rendered(*view), 150, 50));
    EXPECT_EQ(
        view->patches().value(blur.id()).normalizedRect, AnnotationGeometry::spannedRect(moved(blur, 0.3)));
}

TEST_F(AnnotationStrokesViewTest, ANewerRenderSupersedesAnOlderOneFinishingLater)
{
    const Stroke blur = redaction(Stroke::RedactStyle::blur);
    auto view = shownView({ blur }, base);
    view->setStrokes({ moved(blur, 0.1) });
    view->setStrokes({ moved(blur, 0.2) });
    // One job from showing and one from each move: a job already waiting is not withdrawn when a
    // newer box is requested.
    ASSERT_EQ(work.queue.size(), 3u);
    work.runOne(true); // the newest first
    work.runAll(); // then the older ones
    // The jobs ran in the order 0.2, 0.0, 0.1. Had the last to finish won, the stored rectangle
    // would be the one moved by 0.1.
    EXPECT_EQ(
        view->patches().value(blur.id()).normalizedRect, AnnotationGeometry::spannedRect(moved(blur, 0.2)));
    EXPECT_FALSE(isBlack(rendered(*view), 130, 50));
}

TEST_F(AnnotationStrokesViewTest, ARenderRunningForTheSameBoxIsNotRepeated)
{
    const Stroke blur = redaction(Stroke::RedactStyle::blur);
    auto view = shownView({ blur }, base);
    view->setStrokes({ blur, strokeOf(Stroke::Tool::pen, { { 0.9, 0.9, 1 } }) });
    // The blur keeps its id and box, so the job still waiting from showing serves it, and a pen
    // stroke needs no patch.
    EXPECT_EQ(work.queue.size(), 1u);
}

TEST_F(AnnotationStrokesViewTest, RemovingARedactionDropsItsPatchAndALateResult)
{
    const Stroke first = redaction(Stroke::RedactStyle::blur);
    const Stroke second = redaction(Stroke::RedactStyle::pixelate, 0.5);
    auto view = shownView({ first, second }, base);
    // Only the first stroke's job runs here; the second's stays held so that it can finish after
    // the strokes are cleared.
    work.runOne();
    ASSERT_TRUE(view->patches().contains(first.id()));
    view->setStrokes({});
    EXPECT_TRUE(view->patches().isEmpty());
    work.runAll(); // the second's render finishes after its stroke went
    EXPECT_TRUE(view->patches().isEmpty());
}

TEST_F(AnnotationStrokesViewTest, OnlyThePresenceOfTheBaseImageIsWatched)
{
    const Stroke blur = redaction(Stroke::RedactStyle::blur);
    auto view = shownView({ blur }, {});
    view->setBaseImage(base);
    ASSERT_EQ(work.queue.size(), 1u);
    work.runAll();
    // Mirroring is needed to get a different picture, since the noise itself is the same on every
    // call.
    view->setBaseImage(noise(400, 200).mirrored());
    EXPECT_TRUE(work.queue.empty()) << "a replaced image does not remake existing patches";
    view->setBaseImage({});
    // Losing the image drops the finished patches too, so the redaction falls back to black
    // instead of showing a blur of an image that is gone.
    EXPECT_TRUE(view->patches().isEmpty());
    EXPECT_TRUE(isBlack(rendered(*view), 60, 50));
}

TEST_F(AnnotationStrokesViewTest, AResultArrivingAfterTheViewWentIsDropped)
{
    const Stroke blur = redaction(Stroke::RedactStyle::blur);
    auto view = shownView({ blur }, base);
    ASSERT_EQ(work.queue.size(), 1u);
    view.reset();
    work.runAll(); // must not touch the destroyed view
    EXPECT_TRUE(work.queue.empty());
    // Nor does it reach a view shown next over the same strokes: that one starts black and makes
    // its own patch.
    auto next = shownView({ blur }, base);
    EXPECT_TRUE(next->patches().isEmpty());
    EXPECT_TRUE(isBlack(rendered(*next), 60, 50));
    ASSERT_EQ(work.queue.size(), 1u);
    work.runAll();
    EXPECT_TRUE(next->patches().contains(blur.id()));
}

TEST_F(AnnotationStrokesViewTest, TheLayerFollowsTheSizeTheParentGives)
{
    auto view = shownView({ redaction(Stroke::RedactStyle::solid) }, {});
    EXPECT_TRUE(isBlack(rendered(*view), 60, 50));
    view->resize(100, 50);
    QImage small(100, 50, QImage::Format_RGBA8888_Premultiplied);
    small.fill(Qt::white);
    view->render(&small, QPoint(), QRegion(), QWidget::DrawChildren);
    // At half the size the box covers x 20 to 60 and y 10 to 40. The point x 70 was inside it at
    // the old size, so white there shows that the box was scaled anew.
    EXPECT_TRUE(isBlack(small, 30, 25));
    EXPECT_EQ(small.pixelColor(70, 25), QColor(Qt::white));
}
