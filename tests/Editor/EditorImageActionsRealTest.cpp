// The image actions over the real recognisers: Tesseract's English model for text and
// opencv-data's frontal-face Haar cascade for faces, on pictures drawn here.

#include "tessaly/Editor/EditorImageActions.h"

#include "Core/ManualClock.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Vision/OpenCVImageAnalyzer.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "tests/support/TaskWait.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Takes the first two points as opposite corners, so the stroke must have at least two.
// Normalising makes the drag direction irrelevant: (0.8, 0.5) and (0.2, 0.1) give a rectangle at
// (0.2, 0.1), 0.6 wide and 0.4 high.
QRectF strokeRect(const Stroke &stroke)
{
    return QRectF(
        QPointF(stroke.points[0].x, stroke.points[0].y), QPointF(stroke.points[1].x, stroke.points[1].y))
        .normalized();
}

// The share of `area` that the union of the strokes' rectangles covers, sampled on a fine grid.
double coveredShare(const QRectF &area, const std::vector<Stroke> &strokes)
{
    // Samples the centres of 40 by 40 cells, 1600 points in all. Along each axis they run from
    // 0.0125 to 0.9875 of the area, so its very edge is not tested.
    int inside = 0, total = 0;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 40; ++j) {
            const QPointF p(
                area.left() + area.width() * (i + 0.5) / 40, area.top() + area.height() * (j + 0.5) / 40);
            ++total;
            // Adds 1 when at least one rectangle holds the point, so overlapping strokes are not
            // counted twice.
            inside += std::any_of(
                strokes.begin(), strokes.end(), [&](const Stroke &s) { return strokeRect(s).contains(p); });
        }
    }
    return double(inside) / total;
}

// A cartoon face the frontal cascade takes for a face: hair, skin, brows, eyes, nose, mouth.
void drawFace(QPainter &p, QPointF c, double r)
{
    p.setPen(Qt::NoPen);
    // Hair goes first because the skin is painted over it. With r = 70 the hair reaches 98 pixels
    // above the centre and the skin 77, which leaves a 21-pixel band of hair on top.
    p.setBrush(QColor(90, 60, 40));
    p.drawEllipse(QPointF(c.x(), c.y() - r * 0.35), r * 1.05, r * 1.05);
    p.setBrush(QColor(225, 190, 160));
    p.drawEllipse(c, r * 0.85, r * 1.1);
    p.setBrush(QColor(60, 40, 30));
    p.drawRoundedRect(QRectF(c.x() - r * 0.55, c.y() - r * 0.42, r * 0.38, r * 0.09), 3, 3);
    p.drawRoundedRect(QRectF(c.x() + r * 0.17, c.y() - r * 0.42, r * 0.38, r * 0.09), 3, 3);
    // The sign mirrors the eye about the vertical axis; the dark pupil must follow the white to
    // stay visible.
    for (const double side : { -1.0, 1.0 }) {
        const QPointF eye(c.x() + side * r * 0.36, c.y() - r * 0.2);
        p.setBrush(Qt::white);
        p.drawEllipse(eye, r * 0.17, r * 0.09);
        p.setBrush(QColor(30, 20, 20));
        p.drawEllipse(eye, r * 0.08, r * 0.08);
    }
    p.setBrush(QColor(195, 155, 125));
    p.drawEllipse(QPointF(c.x(), c.y() + r * 0.15), r * 0.1, r * 0.07);
    p.setBrush(QColor(150, 60, 60));
    p.drawEllipse(QPointF(c.x(), c.y() + r * 0.48), r * 0.28, r * 0.08);
}

// Wires EditorImageActions to a real model and vision engine, with plain members standing in for
// the editor around it. The context holds pointers to these members and lambdas that capture this,
// so the object must stay where it was built.
struct RealActions {
    explicit RealActions(QByteArray picture)
        : picture(std::move(picture))
    {
        EditorImageActionsContext c;
        c.model = &model;
        // Written as this->picture because the constructor parameter of the same name has already
        // been moved from.
        c.loadBaseImageData = [this](QString) -> QCoro::Task<std::optional<QByteArray>> {
            co_return std::optional<QByteArray>(this->picture);
        };
        c.showFeedback = [this](const QString &message) { feedback << message; };
        c.isProcessing = [this] { return processing; };
        c.setProcessing = [this](bool value) { processing = value; };
        c.setPendingSubject = [](std::optional<SegmentedObject>) {};
        // An unindexed screenshot: the text is recognised on the picture itself.
        c.storedLines = [] { return std::optional<std::vector<OCRLine>>(); };
        c.session = &session;
        c.clock = &clock;
        c.vision = &vision;
        actions = std::make_unique<EditorImageActions>(c);
    }
    // The actions go first, then the global thread pool is drained. Members are destroyed only
    // after this body, so pool work still running can use the engine and model until it ends.
    ~RealActions()
    {
        actions.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    QByteArray picture;
    ManualClock clock;
    VisionEngine vision { std::make_shared<TesseractVisionRecognizer>(), 1,
        std::make_shared<OpenCVImageAnalyzer>() };
    AnnotationEditorModel model;
    EditorSessionFlags session;
    bool processing = false;
    QStringList feedback;
    std::unique_ptr<EditorImageActions> actions;
};

TEST(EditorImageActionsReal, TesseractFindsTheLinesAndEveryOneIsCovered)
{
    // Missing language data skips the test instead of failing it, since the result would say
    // nothing about the actions.
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    QImage image(900, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    const QStringList texts { QStringLiteral("Account number 4417 2290"),
        QStringLiteral("Password hunter2 secret") };
    std::vector<QRectF> lineRects;
    {
        // Lives in an inner block so that painting has ended before the image is encoded.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font);
        for (int i = 0; i < texts.size(); ++i) {
            const QPoint origin(60, 100 + 120 * i);
            painter.drawText(origin, texts[i]);
            // tightBoundingRect is relative to the text origin on the baseline, so it is moved to
            // where the text was drawn: baselines at y = 100 and y = 220.
            const QRect ink = metrics.tightBoundingRect(texts[i]).translated(origin);
            // Pixels become shares of the image size, the scale the strokes use; x = 60 in a width
            // of 900 is about 0.067.
            lineRects.push_back(QRectF(double(ink.x()) / image.width(), double(ink.y()) / image.height(),
                double(ink.width()) / image.width(), double(ink.height()) / image.height()));
        }
    }
    RealActions real(VisionEngine::encodePNG(image));
    test::wait(real.actions->redactAllText());

    EXPECT_TRUE(real.feedback.isEmpty()) << real.feedback.join(", ").toStdString();
    // A lower bound, so a line may be covered by more than one stroke.
    ASSERT_GE(real.model.strokes().size(), 2u);
    // However many strokes were added, one undo must take them all back.
    EXPECT_EQ(real.model.undoStack().size(), 1u);
    // At 0.98, at least 1568 of the 1600 samples must be covered, which leaves room for 32 misses
    // per line.
    for (size_t i = 0; i < lineRects.size(); ++i)
        EXPECT_GE(coveredShare(lineRects[i], real.model.strokes()), 0.98) << texts[int(i)].toStdString();
    EXPECT_EQ(real.model.textRegions().size(), real.model.strokes().size());
    // The flag set through the context must be released again once the action is done.
    EXPECT_FALSE(real.processing);
}

TEST(EditorImageActionsReal, TheHaarCascadeFindsThreeFacesAndEachIsCovered)
{
    if (!OpenCVImageAnalyzer().hasFaceDetector())
        GTEST_SKIP() << "opencv-data's face cascade is not installed";
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor(40, 60, 90));
    const double r = 70;
    // Centres lie 190 pixels apart and the hair is 147 wide at r = 70, so 43 pixels of background
    // separate neighbouring faces.
    const std::vector<QPointF> centres { { 130, 200 }, { 320, 200 }, { 510, 200 } };
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const QPointF &centre : centres)
            drawFace(painter, centre, r);
    }
    RealActions real(VisionEngine::encodePNG(image));
    test::wait(real.actions->redactFaces());

    EXPECT_TRUE(real.feedback.isEmpty()) << real.feedback.join(", ").toStdString();
    // An exact count: a missed face and a false detection both fail.
    ASSERT_EQ(real.model.strokes().size(), 3u);
    EXPECT_EQ(real.model.undoStack().size(), 1u);
    EXPECT_TRUE(real.session.didRedactFacesThisSession);
    // The feature box runs from the brows' outer ends and top edge down to the lower edge of the
    // mouth, 0.48r + 0.08r below the centre. For the face at (130, 200) that is x from 0.143 to
    // 0.263 and y from 0.4265 to 0.598.
    for (const QPointF &c : centres) {
        // Brows, eyes, nose and mouth lie under the redactions.
        const QRectF features(QPointF((c.x() - 0.55 * r) / 640, (c.y() - 0.42 * r) / 400),
            QPointF((c.x() + 0.55 * r) / 640, (c.y() + 0.56 * r) / 400));
        // Stricter than for text: a single uncovered sample fails, as a partly visible face is not
        // redacted.
        EXPECT_GE(coveredShare(features, real.model.strokes()), 1.0) << c.x();
    }
    EXPECT_FALSE(real.processing);
}

} // namespace
} // namespace tessaly
