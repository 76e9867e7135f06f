#include "Platform/Vision/OpenCVImageAnalyzer.h"

#include "Core/Logging.h"
#include "Platform/Vision/NormalizedBox.h"

#include <QFileInfo>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

TESSALY_LOGGING_CATEGORY(lcImageAnalyzer, "vision")

namespace tessaly {

namespace {

const QString systemCascadeDirectory = QStringLiteral("/usr/share/opencv4/haarcascades");
const QString faceCascadeName = QStringLiteral("haarcascade_frontalface_default.xml");

// Sizes of the scaled copies the steps work on: the attention map needs little detail, GrabCut
// is slow, faces need enough pixels for the 24 px window of the cascade (a face of about 70 px
// on a 1080p screen).
constexpr int saliencySide = 256;
constexpr int grabCutSide = 320;
constexpr int segmentationSide = 512;
constexpr int faceSide = 640;

cv::Mat wrapRgb(const QImage &rgb)
{
    return cv::Mat(
        rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()));
}

// The image as 8-bit BGR, scaled (area-averaged) so its longer side is at most `maxSide`
// (0: full size). A screenshot decodes to 32-bit RGB, which is BGRA in memory: it is read in
// place and scaled before its colour order changes, so no full-size copy is made (QImage's own
// conversion would also split a large image over the application's thread pool).
cv::Mat bgrOf(const QImage &image, int maxSide = 0)
{
    const int longer = std::max(image.width(), image.height());
    const double f = maxSide > 0 && longer > maxSide ? double(maxSide) / longer : 1.0;
    if (image.format() == QImage::Format_RGB32) {
        const cv::Mat bgra(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
            size_t(image.bytesPerLine()));
        cv::Mat scaled = bgra;
        if (f < 1.0)
            cv::resize(bgra, scaled, cv::Size(), f, f, cv::INTER_AREA);
        cv::Mat bgr;
        cv::cvtColor(scaled, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat bgr;
    cv::cvtColor(wrapRgb(rgb), bgr, cv::COLOR_RGB2BGR);
    if (f < 1.0) {
        cv::Mat scaled;
        cv::resize(bgr, scaled, cv::Size(), f, f, cv::INTER_AREA);
        return scaled;
    }
    return bgr;
}

// The full-size image as 8-bit grey.
cv::Mat fullGreyOf(const QImage &image)
{
    cv::Mat grey;
    if (image.format() == QImage::Format_RGB32) {
        const cv::Mat bgra(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
            size_t(image.bytesPerLine()));
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        return grey;
    }
    cv::cvtColor(bgrOf(image), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Mat greyOf(const cv::Mat &bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

Rect normalisedBox(const cv::Rect &r, const cv::Size &size)
{
    return NormalizedBox::fromTopLeftPixels(
        QRectF(r.x, r.y, r.width, r.height), QSize(size.width, size.height));
}

// The attention map of a scaled image (fine-grained centre-surround contrast), 8-bit, its
// largest value 255; empty when nothing differs from anything else.
cv::Mat attentionMap(const cv::Mat &bgr)
{
    auto saliency = cv::saliency::StaticSaliencyFineGrained::create();
    cv::Mat map;
    if (!saliency->computeSaliency(bgr, map) || map.empty())
        return {};
    double lowest = 0, highest = 0;
    cv::minMaxLoc(map, &lowest, &highest);
    if (highest <= lowest)
        return {};
    cv::Mat map8;
    cv::normalize(map, map8, 0, 255, cv::NORM_MINMAX, CV_8U);
    cv::GaussianBlur(map8, map8, cv::Size(0, 0), 1);
    return map8;
}

// The attention map's standing-out part: at least 60 % of the strongest response and above Otsu's
// split, so the glow around an object and an evenly busy texture stay out.
cv::Mat salientRegions(const cv::Mat &map8)
{
    cv::Mat otsu;
    const double otsuLevel = cv::threshold(map8, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    double highest = 0;
    cv::minMaxLoc(map8, nullptr, &highest);
    cv::Mat regions;
    cv::threshold(map8, regions, std::max(otsuLevel, 0.6 * highest), 255, cv::THRESH_BINARY);
    cv::morphologyEx(
        regions, regions, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    return regions;
}

struct Component {
    cv::Rect box;
    int area = 0;
};

// Connected regions of a binary mask of at least `minArea` pixels, largest first.
std::vector<Component> componentsOf(const cv::Mat &binary, int minArea)
{
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    std::vector<Component> found;
    for (int i = 1; i < count; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (area < minArea)
            continue;
        found.push_back({ cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                              stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)),
            area });
    }
    std::stable_sort(
        found.begin(), found.end(), [](const Component &a, const Component &b) { return a.area > b.area; });
    return found;
}

// The image scaled to `side`, the standing-out part of its attention map and the objects in it
// (largest first); no objects when nothing stands out.
struct Attention {
    cv::Mat bgr;
    cv::Mat regions;
    std::vector<Component> objects;
};

Attention attentionOf(const QImage &image, int side)
{
    Attention attention;
    if (image.isNull())
        return attention;
    attention.bgr = bgrOf(image, side);
    const cv::Mat map = attentionMap(attention.bgr);
    if (map.empty())
        return attention;
    attention.regions = salientRegions(map);
    // Specks under 0.5 % of the image are noise of the map, not objects.
    attention.objects
        = componentsOf(attention.regions, std::max(4, int(0.005 * double(attention.regions.total()))));
    return attention;
}

// A Format_Grayscale8 image of `size` from a binary mask of another size.
QImage maskImage(const cv::Mat &binary, const QSize &size)
{
    cv::Mat scaled;
    cv::resize(binary, scaled, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_LINEAR);
    cv::threshold(scaled, scaled, 127, 255, cv::THRESH_BINARY);
    QImage mask(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y)
        std::copy_n(scaled.ptr<uchar>(y), size.width(), mask.scanLine(y));
    return mask;
}

// GrabCut over `mask` (initialised with GC_* labels); the foreground as a 0/255 mask, or empty
// when the labels leave one side without samples.
cv::Mat grabCut(const cv::Mat &bgr, cv::Mat mask)
{
    const int total = mask.rows * mask.cols;
    const int sure = cv::countNonZero(mask == cv::GC_FGD) + cv::countNonZero(mask == cv::GC_PR_FGD);
    if (sure == 0 || sure == total)
        return {};
    cv::Mat background, foreground;
    cv::grabCut(bgr, mask, cv::Rect(), background, foreground, 3, cv::GC_INIT_WITH_MASK);
    return (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
}

// Positions (ascending) where a projection reaches `minimum`, runs of neighbours merged into
// their middle.
std::vector<int> ruledPositions(const cv::Mat &projection, int minimum)
{
    std::vector<int> positions;
    const int n = int(projection.total());
    int runStart = -1;
    for (int i = 0; i <= n; ++i) {
        const bool on = i < n && projection.at<int>(i) >= minimum;
        if (on && runStart < 0)
            runStart = i;
        if (!on && runStart >= 0) {
            positions.push_back((runStart + i - 1) / 2);
            runStart = -1;
        }
    }
    return positions;
}

// OpenCV splits its loops over a process-wide TBB pool of one thread per core, at normal
// priority. The analyses run on the indexer's workers, several images side by side, on copies of
// a few hundred pixels: the split gains nothing there, and the pool's idle threads spin in
// sched_yield between loops. On a 4-worker backlog that was twelve times the context switches and
// more processor time than all the analyses' own work, taken from the recognition threads. So
// OpenCV runs each loop on the thread that calls it. The setting is process-wide; the editor's
// operations (one image at a time, on the shared pool) run serially too.
void runOpenCVLoopsOnTheCallingThread()
{
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(1); });
}

} // namespace

OpenCVImageAnalyzer::OpenCVImageAnalyzer(QString cascadeDirectory)
    : m_cascadePath((cascadeDirectory.isEmpty() ? systemCascadeDirectory : cascadeDirectory)
        + QLatin1Char('/') + faceCascadeName)
{
    runOpenCVLoopsOnTheCallingThread();
}

bool OpenCVImageAnalyzer::hasFaceDetector() const
{
    return QFileInfo(m_cascadePath).isReadable();
}

std::vector<Rect> OpenCVImageAnalyzer::salientObjects(const QImage &image)
{
    const Attention attention = attentionOf(image, saliencySide);
    std::vector<Rect> boxes;
    for (const Component &c : attention.objects)
        boxes.push_back(normalisedBox(c.box, attention.regions.size()));
    return boxes;
}

std::vector<Rect> OpenCVImageAnalyzer::detectFaces(const QImage &image)
{
    if (image.isNull())
        return {};
    // A cascade of its own for each detection: the classifier keeps the scratch of its last
    // detection (some 11 MB of pyramid sums), which a cascade kept per worker would hold beside
    // every recognition that follows. Loading one takes about 13 ms, next to seconds of text.
    cv::CascadeClassifier cascade;
    if (!cascade.load(m_cascadePath.toStdString()))
        throw std::runtime_error("the face cascade could not be loaded from " + m_cascadePath.toStdString());
    cv::Mat grey = greyOf(bgrOf(image, faceSide));
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(grey, faces, 1.15, 5, 0, cv::Size(24, 24));
    std::vector<Rect> boxes;
    for (const cv::Rect &face : faces)
        boxes.push_back(normalisedBox(face, grey.size()));
    return boxes;
}

ImageMeasures OpenCVImageAnalyzer::measure(const QImage &image)
{
    ImageMeasures m;
    if (image.isNull())
        return m;
    const cv::Mat bgr = bgrOf(image, ImageMeasures::side);
    const cv::Mat grey = greyOf(bgr);

    cv::Scalar mean, spread;
    cv::meanStdDev(grey, mean, spread);
    m.meanLuminance = mean[0] / 255.0;
    m.luminanceSpread = spread[0] / 255.0;

    // The opponent channels' means and spreads in one pass over the pixels, without the float
    // copies of the image: rg = R - G, yb = (R + G) / 2 - B, summed as integers (2 yb).
    int64_t rgSum = 0, rgSquares = 0, ybSum = 0, ybSquares = 0;
    for (int y = 0; y < bgr.rows; ++y) {
        const uchar *p = bgr.ptr<uchar>(y);
        for (int x = 0; x < bgr.cols; ++x, p += 3) {
            const int rg = int(p[2]) - int(p[1]);
            const int yb2 = int(p[2]) + int(p[1]) - 2 * int(p[0]);
            rgSum += rg;
            rgSquares += rg * rg;
            ybSum += yb2;
            ybSquares += yb2 * yb2;
        }
    }
    const double pixels = double(bgr.total());
    const double rgMean = double(rgSum) / pixels;
    const double ybMean = double(ybSum) / pixels / 2.0;
    const double rgSpread = std::sqrt(std::max(0.0, double(rgSquares) / pixels - rgMean * rgMean));
    const double ybSpread = std::sqrt(std::max(0.0, double(ybSquares) / pixels / 4.0 - ybMean * ybMean));
    m.colourfulness = std::hypot(rgSpread, ybSpread) + 0.3 * std::hypot(rgMean, ybMean);

    cv::Mat laplacian;
    cv::Laplacian(grey, laplacian, CV_64F);
    cv::Scalar lapMean, lapSpread;
    cv::meanStdDev(laplacian, lapMean, lapSpread);
    m.sharpness = lapSpread[0] * lapSpread[0];

    cv::Mat edges;
    cv::Canny(grey, edges, 50, 150);
    m.edgeDensity = double(cv::countNonZero(edges)) / double(edges.total());

    // A block is flat when its spread is under 2: n * sum of squares - sum^2 < (2 n)^2, in exact
    // integers over its 64 pixels.
    int blocks = 0, flat = 0;
    for (int y = 0; y + 8 <= grey.rows; y += 8) {
        for (int x = 0; x + 8 <= grey.cols; x += 8) {
            int64_t sum = 0, squares = 0;
            for (int row = 0; row < 8; ++row) {
                const uchar *p = grey.ptr<uchar>(y + row) + x;
                for (int i = 0; i < 8; ++i) {
                    sum += p[i];
                    squares += int64_t(p[i]) * p[i];
                }
            }
            ++blocks;
            if (64 * squares - sum * sum < int64_t(4) * 64 * 64)
                ++flat;
        }
    }
    m.flatFraction = blocks ? double(flat) / blocks : 0;
    return m;
}

std::vector<TableGrid> OpenCVImageAnalyzer::detectTableGrids(const QImage &image)
{
    if (image.isNull())
        return {};
    // Full resolution: ruling lines are often one pixel wide and vanish when scaled down.
    cv::Mat grey = fullGreyOf(image);
    if (cv::mean(grey)[0] >= 128)
        grey = 255 - grey; // rulings brighter than the ground on either theme
    cv::Mat ink;
    cv::adaptiveThreshold(grey, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, -10);

    // A ruling is a stroke far longer than any glyph: openings with long thin kernels keep only
    // those, one direction at a time.
    const int horizontalLength = std::max(30, grey.cols / 30);
    const int verticalLength = std::max(15, grey.rows / 50);
    cv::Mat horizontal, vertical;
    cv::morphologyEx(ink, horizontal, cv::MORPH_OPEN,
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(horizontalLength, 1)));
    cv::morphologyEx(ink, vertical, cv::MORPH_OPEN,
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, verticalLength)));

    cv::Mat ruling = horizontal | vertical;
    cv::dilate(ruling, ruling, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(ruling, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

    std::vector<cv::Rect> frames;
    for (const auto &contour : contours) {
        const cv::Rect frame = cv::boundingRect(contour) & cv::Rect(0, 0, grey.cols, grey.rows);
        if (frame.width >= 2 * horizontalLength && frame.height >= 2 * verticalLength)
            frames.push_back(frame);
    }
    std::sort(frames.begin(), frames.end(),
        [](const cv::Rect &a, const cv::Rect &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });

    std::vector<TableGrid> grids;
    for (const cv::Rect &frame : frames) {
        // A row edge crosses most of the table's width, a column edge most of its height.
        cv::Mat rowsProjection, columnsProjection;
        cv::reduce(horizontal(frame) / 255, rowsProjection, 1, cv::REDUCE_SUM, CV_32S);
        cv::reduce(vertical(frame) / 255, columnsProjection, 0, cv::REDUCE_SUM, CV_32S);
        const std::vector<int> ys = ruledPositions(rowsProjection, int(0.6 * frame.width));
        const std::vector<int> xs = ruledPositions(columnsProjection, int(0.6 * frame.height));
        // Two rows and two columns at least: one ruled box or one divider is layout, not a table.
        if (ys.size() < 3 || xs.size() < 3)
            continue;
        TableGrid grid;
        for (const int x : xs)
            grid.columnEdges.push_back(double(frame.x + x) / grey.cols);
        for (const int y : ys)
            grid.rowEdges.push_back(double(frame.y + y) / grey.rows);
        grids.push_back(std::move(grid));
    }
    return grids;
}

QImage OpenCVImageAnalyzer::foregroundMask(const QImage &image)
{
    const Attention attention = attentionOf(image, grabCutSide);
    if (attention.objects.empty())
        return {};
    const cv::Mat &bgr = attention.bgr;
    const cv::Mat &regions = attention.regions;

    // The attention map says roughly where the subjects are; GrabCut finds their outlines. The
    // image's border is taken as background for sure.
    cv::Mat labels(bgr.size(), CV_8U, cv::Scalar(cv::GC_PR_BGD));
    labels.setTo(cv::GC_PR_FGD, regions);
    const int border = std::max(1, std::min(bgr.cols, bgr.rows) / 50);
    labels.rowRange(0, border).setTo(cv::GC_BGD);
    labels.rowRange(bgr.rows - border, bgr.rows).setTo(cv::GC_BGD);
    labels.colRange(0, border).setTo(cv::GC_BGD);
    labels.colRange(bgr.cols - border, bgr.cols).setTo(cv::GC_BGD);
    const cv::Mat subjects = grabCut(bgr, labels);
    if (subjects.empty())
        return {};
    const int covered = cv::countNonZero(subjects);
    if (covered == 0 || covered > 0.9 * double(subjects.total()))
        return {};
    return maskImage(subjects, image.size());
}

QImage OpenCVImageAnalyzer::objectMaskAt(const QImage &image, QPointF point)
{
    if (image.isNull() || point.x() < 0 || point.x() > 1 || point.y() < 0 || point.y() > 1)
        return {};
    const cv::Mat bgr = bgrOf(image, segmentationSide);
    const cv::Point seed(std::clamp(int(point.x() * bgr.cols), 0, bgr.cols - 1),
        std::clamp(int(point.y() * bgr.rows), 0, bgr.rows - 1));

    // The even-coloured patch under the point. When it spreads over half the image the point
    // is on the background.
    cv::Mat flood(bgr.rows + 2, bgr.cols + 2, CV_8U, cv::Scalar(0));
    cv::Mat scratch = bgr.clone();
    cv::floodFill(scratch, flood, seed, cv::Scalar(), nullptr, cv::Scalar::all(12), cv::Scalar::all(12),
        8 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    const cv::Mat patch = flood(cv::Rect(1, 1, bgr.cols, bgr.rows));
    const int patchArea = cv::countNonZero(patch);
    if (patchArea > 0.5 * double(bgr.total()))
        return {};

    // GrabCut around the patch, grown so a textured object the patch only starts has room.
    const cv::Rect patchBox = cv::boundingRect(patch);
    const int growX = std::max(patchBox.width / 2, bgr.cols / 10);
    const int growY = std::max(patchBox.height / 2, bgr.rows / 10);
    const cv::Rect area = cv::Rect(patchBox.x - growX, patchBox.y - growY, patchBox.width + 2 * growX,
                              patchBox.height + 2 * growY)
        & cv::Rect(0, 0, bgr.cols, bgr.rows);
    cv::Mat labels(bgr.size(), CV_8U, cv::Scalar(cv::GC_BGD));
    labels(area).setTo(cv::GC_PR_FGD);
    labels.setTo(cv::GC_FGD, patch);
    // GrabCut runs on the area and a margin of sure background around it, not the whole image.
    const int marginX = std::max(8, bgr.cols / 20);
    const int marginY = std::max(8, bgr.rows / 20);
    const cv::Rect window
        = cv::Rect(area.x - marginX, area.y - marginY, area.width + 2 * marginX, area.height + 2 * marginY)
        & cv::Rect(0, 0, bgr.cols, bgr.rows);
    cv::Mat object(bgr.size(), CV_8U, cv::Scalar(0));
    const cv::Mat cut = grabCut(bgr(window), labels(window).clone());
    if (cut.empty())
        patch.copyTo(object);
    else
        cut.copyTo(object(window));

    if (object.at<uchar>(seed) == 0)
        return {};
    // Only the piece connected to the point.
    cv::Mat piece(bgr.rows + 2, bgr.cols + 2, CV_8U, cv::Scalar(0));
    cv::floodFill(object, piece, seed, cv::Scalar(), nullptr, cv::Scalar(), cv::Scalar(),
        8 | cv::FLOODFILL_MASK_ONLY | cv::FLOODFILL_FIXED_RANGE | (255 << 8));
    const cv::Mat result = piece(cv::Rect(1, 1, bgr.cols, bgr.rows));
    if (cv::countNonZero(result) == 0)
        return {};
    return maskImage(result, image.size());
}

QImage OpenCVImageAnalyzer::gaussianBlur(const QImage &image, double radius)
{
    if (image.isNull())
        return {};
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (radius <= 0)
        return rgba;
    cv::Mat wrapped(rgba.height(), rgba.width(), CV_8UC4, rgba.bits(), size_t(rgba.bytesPerLine()));
    cv::GaussianBlur(wrapped, wrapped, cv::Size(0, 0), radius, radius, cv::BORDER_REPLICATE);
    return rgba;
}

} // namespace tessaly
