#include "Platform/Vision/TesseractVisionRecognizer.h"

#include "Core/Logging.h"
#include "Platform/Vision/NormalizedBox.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

TESSALY_LOGGING_CATEGORY(lcVisionRecognizer, "vision")

namespace tessaly {

namespace {

// Scaled-up text past this width stops paying for itself: the engine's time grows with the
// pixel count while 2x already lifts 10 px text to the model's comfortable height.
constexpr int accurateUpscaleMaxWidth = TesseractVisionRecognizer::upscaleMaxWidth;
// Text rows at least this tall are read as well without scaling, at a quarter of the pixels.
constexpr int accurateUpscaleBelowRowHeight = 13;
constexpr int sourceResolution = 96;

struct ThreadEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool failed = false;
};

// Debian's engine is built with OpenMP and opens parallel sections with a team of its own. With
// several workers that oversubscribes the machine, and idle team members spin: on a busy machine
// nine tenths of the time went to spinning. Each worker is one recognition thread, so no parallel
// region may become active on it (max active levels 0 caps every team at one thread). The
// setting belongs to the calling thread's data environment, so every worker thread makes it.
thread_local bool openMPSerial = false;

void keepOpenMPSerial()
{
    using SetMaxActiveLevels = void (*)(int);
    // The runtime came with the engine: in this library's own scope when it was loaded on demand,
    // so the lookup asks the runtime itself before the global scope.
    static const auto set = [] {
        void *runtime = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
        void *found = runtime ? dlsym(runtime, "omp_set_max_active_levels") : nullptr;
        return reinterpret_cast<SetMaxActiveLevels>(found ? found : dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    }();
    if (openMPSerial)
        return;
    openMPSerial = true;
    if (set)
        set(0);
}

// The engine's recurrent layers open a "parallel sections" region for every time step of every
// text line: about 5,000 a second per worker. Even with parallelism off, the OpenMP runtime builds
// and tears down a one-thread team for each, and ends it with a futex wake-up system call: a
// sixth of a backlog's processor time went there. On a thread that keeps OpenMP serial, the
// sections are simply run in order on the calling thread, which is what a one-thread team does.
// Everywhere else the runtime's own entry points are called.
//
// This replaces entry points of the GNU OpenMP runtime (libgomp), so it is guarded: the
// runtime's own entry points are looked up once, in libgomp itself and by the symbol versions
// this was written against (GOMP_parallel_sections of GOMP_4.0, the others of GOMP_1.0). When any
// is missing (another runtime, another ABI) nothing is forwarded to a half-found runtime: every
// caller runs its sections in order, which is a correct, merely serial, execution of them.
// TESSALY_OPENMP_SECTIONS=runtime leaves every call to the runtime (for comparison).
struct SerialSections {
    bool active = false;
    unsigned next = 0;
    unsigned count = 0;
    bool orphaned = false; // begun by GOMP_sections_start, ended by GOMP_sections_end*
};
thread_local SerialSections serialSections;
// The sections constructs an orphaned one interrupted, innermost last.
thread_local std::vector<SerialSections> outerSections;

struct OpenMPRuntime {
    using ParallelSections = void (*)(void (*)(void *), void *, unsigned, unsigned, unsigned);
    using SectionsStart = unsigned (*)(unsigned);
    using SectionsNext = unsigned (*)();
    using SectionsEnd = void (*)();
    ParallelSections parallelSections = nullptr;
    SectionsStart sectionsStart = nullptr;
    SectionsNext sectionsNext = nullptr;
    SectionsEnd sectionsEnd = nullptr;
    SectionsEnd sectionsEndNowait = nullptr;
    TesseractVisionRecognizer::OpenMPSections choice = TesseractVisionRecognizer::OpenMPSections::inOrderEverywhere;
    // Whether calls on this thread are served in order rather than by the runtime.
    bool inOrderHere() const
    {
        return choice == TesseractVisionRecognizer::OpenMPSections::inOrderEverywhere
            || (choice == TesseractVisionRecognizer::OpenMPSections::inOrderOnRecognitionThreads && openMPSerial);
    }
};

const OpenMPRuntime &openMPRuntime();

} // namespace
} // namespace tessaly

extern "C" {
void GOMP_parallel_sections(void (*fn)(void *), void *data, unsigned numThreads, unsigned count, unsigned flags);
unsigned GOMP_sections_start(unsigned count);
unsigned GOMP_sections_next(void);
void GOMP_sections_end(void);
void GOMP_sections_end_nowait(void);
}

namespace tessaly {
namespace {

// libgomp's own definition of `name` at `version`: looked up in the loaded libgomp, then in the
// objects after this one; never one of the definitions in this file.
template<class F>
F runtimeEntry(void *library, const char *name, const char *version, F ours)
{
    void *found = library ? dlvsym(library, name, version) : nullptr;
    if (!found)
        found = dlvsym(RTLD_NEXT, name, version);
    if (found == reinterpret_cast<void *>(ours))
        return nullptr;
    return reinterpret_cast<F>(found);
}

const OpenMPRuntime &openMPRuntime()
{
    static const OpenMPRuntime runtime = [] {
        OpenMPRuntime r;
        void *library = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
        r.parallelSections = runtimeEntry(library, "GOMP_parallel_sections", "GOMP_4.0", &GOMP_parallel_sections);
        r.sectionsStart = runtimeEntry(library, "GOMP_sections_start", "GOMP_1.0", &GOMP_sections_start);
        r.sectionsNext = runtimeEntry(library, "GOMP_sections_next", "GOMP_1.0", &GOMP_sections_next);
        r.sectionsEnd = runtimeEntry(library, "GOMP_sections_end", "GOMP_1.0", &GOMP_sections_end);
        r.sectionsEndNowait = runtimeEntry(library, "GOMP_sections_end_nowait", "GOMP_1.0", &GOMP_sections_end_nowait);
        // The handle only pinned an already loaded library; the addresses stay valid with it.
        const bool found = r.parallelSections && r.sectionsStart && r.sectionsNext && r.sectionsEnd && r.sectionsEndNowait;
        r.choice = TesseractVisionRecognizer::openMPSectionsChoice(found, qgetenv("TESSALY_OPENMP_SECTIONS"));
        if (!found)
            qCWarning(lcVisionRecognizer) << "OpenMP runtime entry points not found: sections run in order everywhere";
        return r;
    }();
    return runtime;
}

// One engine per worker thread, made on first use and reused for every later image.
tesseract::TessBaseAPI *threadEngine(const QString &dataPath)
{
    thread_local ThreadEngine engine;
    if (engine.api || engine.failed)
        return engine.api.get();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = dataPath.toLocal8Bit();
    // Tesseract writes its own diagnostics to stderr unless told otherwise.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(path.isEmpty() ? nullptr : path.constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        qCCritical(lcVisionRecognizer) << "recognizeText failed: the English language data could not be loaded";
        engine.failed = true;
        return nullptr;
    }
    TesseractVisionRecognizer::configureEngine(*api);
    engine.api = std::move(api);
    return engine.api.get();
}

// The text of the line the iterator stands on. The reading-order iterator's own text call first
// walks back to the start of the line from the start of its block, so on a full screen of text
// it grows with the square of the lines (an eighth of the recognition time); the left-to-right
// base reads forward from the line's first word, and the words of a left-to-right line come
// in the same order.
QString lineText(tesseract::ResultIterator &it)
{
    std::unique_ptr<char[]> utf8(it.LTRResultIterator::GetUTF8Text(tesseract::RIL_TEXTLINE));
    if (!utf8)
        return {};
    return QString::fromUtf8(utf8.get()).trimmed();
}

// Words further apart than this many line heights belong to two runs of text: the engine joins
// text of two windows or columns that share a baseline into one line, and a place found in such
// a line by its characters' share of the line's width lands in the gap or in the other window.
constexpr int runGapInLineHeights = 3;

// The runs of text of the line the iterator stands on, each with its box in the engine's pixels:
// the line whole (its own text and box) unless a gap between two of its words is wider than
// runGapInLineHeights times the line's height.
std::vector<std::pair<QString, QRect>> lineRuns(const tesseract::ResultIterator &line, const QString &text, const QRect &box)
{
    struct Word {
        QString text;
        QRect box;
    };
    std::vector<Word> words;
    tesseract::ResultIterator it(line);
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        std::unique_ptr<char[]> utf8(it.LTRResultIterator::GetUTF8Text(tesseract::RIL_WORD));
        if (utf8 && it.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
            const QString word = QString::fromUtf8(utf8.get()).trimmed();
            if (!word.isEmpty())
                words.push_back(Word { word, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) });
        }
    } while (!it.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && it.Next(tesseract::RIL_WORD));

    const int widestGap = runGapInLineHeights * std::max(1, box.height());
    std::vector<std::pair<QString, QRect>> runs;
    for (size_t i = 0; i < words.size(); ++i) {
        if (runs.empty() || words[i].box.left() - words[i - 1].box.right() > widestGap) {
            runs.emplace_back(words[i].text, words[i].box);
        } else {
            runs.back().first += QLatin1Char(' ') + words[i].text;
            runs.back().second |= words[i].box;
        }
    }
    if (runs.size() <= 1)
        return { { text, box } };
    return runs;
}

BarcodeResult::Symbology symbologyOf(ZXing::BarcodeFormat format)
{
    using F = ZXing::BarcodeFormat;
    using S = BarcodeResult::Symbology;
    switch (format) {
    case F::QRCode:
    case F::MicroQRCode:
        return S::qr;
    case F::Aztec:
        return S::aztec;
    case F::PDF417:
        return S::pdf417;
    case F::Code128:
        return S::code128;
    case F::Code39:
        return S::code39;
    case F::EAN8:
        return S::ean8;
    case F::EAN13:
        return S::ean13;
    case F::UPCE:
        return S::upce;
    case F::DataMatrix:
        return S::dataMatrix;
    default:
        return S::other;
    }
}

// The typical height of the text rows of a grey image with dark text on a light ground: the
// median height of the bands of inked rows within 256-pixel-wide strips. 0 when no band looks
// like a row of text. One pass over the pixels, a few milliseconds for a full screen.
int typicalTextRowHeight(const QImage &grey)
{
    constexpr int stripWidth = 256;
    constexpr uchar inkBelow = 128;
    constexpr int shortestRow = 4;
    constexpr int tallestRow = 96;
    std::vector<int> heights;
    for (int x0 = 0; x0 < grey.width(); x0 += stripWidth) {
        const int x1 = std::min(grey.width(), x0 + stripWidth);
        int run = 0;
        for (int y = 0; y <= grey.height(); ++y) {
            bool inked = false;
            if (y < grey.height()) {
                const uchar *line = grey.constScanLine(y);
                inked = std::any_of(line + x0, line + x1, [](uchar light) { return light < inkBelow; });
            }
            if (inked) {
                ++run;
                continue;
            }
            if (run >= shortestRow && run <= tallestRow)
                heights.push_back(run);
            run = 0;
        }
    }
    if (heights.empty())
        return 0;
    const auto middle = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    return *middle;
}

// The ground of the pixels along the border between a light and a dark area, where the tiles
// below cannot tell: a window's text often starts two pixels from its edge, and a tile turned
// over across that edge cuts the first letters in two. A pixel's ground is that of the nearest
// stretch of ground in its column, above or below it: a run of at least `shortestRun` pixels of
// one level along a row, as the gaps between lines of text and the margins of a window are,
// and no stroke of ordinary text is. 1 dark, 0 light, -1 none within `farthest` rows.
class BorderGround {
public:
    explicit BorderGround(const QImage &grey)
        : m_width(grey.width())
        , m_height(grey.height())
        , m_runs(size_t(m_width) * size_t(m_height), -1)
    {
        constexpr int shortestRun = 12;
        constexpr int spread = 24; // the most a run's levels may differ
        for (int y = 0; y < m_height; ++y) {
            const uchar *line = grey.constScanLine(y);
            int8_t *marks = m_runs.data() + size_t(y) * size_t(m_width);
            int start = 0;
            int low = line[0];
            int high = line[0];
            int64_t sum = 0;
            for (int x = 0; x <= m_width; ++x) {
                if (x < m_width) {
                    const int level = line[x];
                    const int nextLow = std::min(low, level);
                    const int nextHigh = std::max(high, level);
                    if (nextHigh - nextLow <= spread) {
                        low = nextLow;
                        high = nextHigh;
                        sum += level;
                        continue;
                    }
                }
                if (x - start >= shortestRun)
                    std::fill(marks + start, marks + x, int8_t(sum / (x - start) < 128 ? 1 : 0));
                if (x < m_width) {
                    start = x;
                    low = high = line[x];
                    sum = line[x];
                }
            }
        }
    }

    // The ground of the column `x` from `top` to `bottom` (exclusive), into `grounds`.
    void column(int x, int top, int bottom, std::vector<int8_t> &grounds) const
    {
        constexpr int farthest = 64;
        const int from = std::max(0, top - farthest);
        const int to = std::min(m_height, bottom + farthest);
        grounds.assign(size_t(bottom - top), -1);
        std::vector<int> distances(size_t(bottom - top), farthest + 1);
        int8_t last = -1;
        int lastY = 0;
        for (int y = from; y < to; ++y) {
            const int8_t mark = m_runs[size_t(y) * size_t(m_width) + size_t(x)];
            if (mark >= 0) {
                last = mark;
                lastY = y;
            }
            if (y >= top && y < bottom && last >= 0 && y - lastY <= farthest) {
                grounds[size_t(y - top)] = last;
                distances[size_t(y - top)] = y - lastY;
            }
        }
        last = -1;
        for (int y = to - 1; y >= from; --y) {
            const int8_t mark = m_runs[size_t(y) * size_t(m_width) + size_t(x)];
            if (mark >= 0) {
                last = mark;
                lastY = y;
            }
            if (y >= top && y < bottom && last >= 0 && lastY - y < distances[size_t(y - top)]) {
                grounds[size_t(y - top)] = last;
                distances[size_t(y - top)] = lastY - y;
            }
        }
    }

private:
    int m_width;
    int m_height;
    std::vector<int8_t> m_runs;
};

// The engine reads dark text on a light ground. A screenshot can hold both kinds: light windows
// on a dark desktop, a dark editor beside a light browser; turning the whole image over by its
// average would lose the text of one of them. So the ground is judged per neighbourhood: the
// mean light of 32-pixel tiles, and a tile is turned over when it and its eight neighbours (about
// 96 pixels square, far larger than a row of text) are dark on average. A tile next to one judged
// the other way lies along a border, which can run through it anywhere: there each pixel takes
// the ground of the nearest stretch of ground in its column (BorderGround).
void invertDarkGrounds(QImage &grey)
{
    constexpr int tile = 32;
    const int width = grey.width();
    const int height = grey.height();
    const int columns = (width + tile - 1) / tile;
    const int rows = (height + tile - 1) / tile;
    std::vector<int64_t> sums(size_t(columns) * size_t(rows), 0);
    std::vector<int64_t> counts(sums.size(), 0);
    for (int y = 0; y < height; ++y) {
        const uchar *line = grey.constScanLine(y);
        const size_t row = size_t(y / tile) * size_t(columns);
        for (int x = 0; x < width; ++x) {
            sums[row + size_t(x / tile)] += line[x];
            ++counts[row + size_t(x / tile)];
        }
    }
    std::vector<char> dark(sums.size(), 0);
    bool anyDark = false;
    for (int ty = 0; ty < rows; ++ty) {
        for (int tx = 0; tx < columns; ++tx) {
            int64_t sum = 0;
            int64_t count = 0;
            for (int ny = std::max(0, ty - 1); ny <= std::min(rows - 1, ty + 1); ++ny) {
                for (int nx = std::max(0, tx - 1); nx <= std::min(columns - 1, tx + 1); ++nx) {
                    sum += sums[size_t(ny) * size_t(columns) + size_t(nx)];
                    count += counts[size_t(ny) * size_t(columns) + size_t(nx)];
                }
            }
            const bool isDark = count > 0 && sum / count < 128;
            dark[size_t(ty) * size_t(columns) + size_t(tx)] = isDark;
            anyDark = anyDark || isDark;
        }
    }
    if (!anyDark)
        return;
    // Tiles with a neighbour (the eight around) judged the other way.
    std::vector<char> border(dark.size(), 0);
    bool anyBorder = false;
    for (int ty = 0; ty < rows; ++ty) {
        for (int tx = 0; tx < columns; ++tx) {
            const char own = dark[size_t(ty) * size_t(columns) + size_t(tx)];
            for (int ny = std::max(0, ty - 1); ny <= std::min(rows - 1, ty + 1); ++ny) {
                for (int nx = std::max(0, tx - 1); nx <= std::min(columns - 1, tx + 1); ++nx) {
                    if (dark[size_t(ny) * size_t(columns) + size_t(nx)] != own)
                        border[size_t(ty) * size_t(columns) + size_t(tx)] = 1;
                }
            }
            anyBorder = anyBorder || border[size_t(ty) * size_t(columns) + size_t(tx)];
        }
    }
    // Turned over and brightened, so that a dark ground (up to a level of 55) becomes white: the
    // engine parts ink from ground with one threshold for the whole picture, and a dark window's
    // ground turned over only to a light grey beside a white desktop would fall on the ink's side
    // of it.
    std::array<uchar, 256> turnedOver;
    for (int level = 0; level < 256; ++level)
        turnedOver[size_t(level)] = uchar(std::min(255, (255 - level) * 255 / 200));
    // The stretches of ground are found in the picture as it came, before anything is turned over.
    std::optional<BorderGround> ground;
    if (anyBorder)
        ground.emplace(grey);
    for (int y = 0; y < height; ++y) {
        uchar *line = grey.scanLine(y);
        const size_t row = size_t(y / tile) * size_t(columns);
        for (int x = 0; x < width; ++x) {
            if (dark[row + size_t(x / tile)] && !border[row + size_t(x / tile)])
                line[x] = turnedOver[line[x]];
        }
    }
    if (!ground)
        return;
    std::vector<int8_t> grounds;
    for (int ty = 0; ty < rows; ++ty) {
        const int top = ty * tile;
        const int bottom = std::min(height, top + tile);
        for (int tx = 0; tx < columns; ++tx) {
            const size_t index = size_t(ty) * size_t(columns) + size_t(tx);
            if (!border[index])
                continue;
            for (int x = tx * tile; x < std::min(width, (tx + 1) * tile); ++x) {
                ground->column(x, top, bottom, grounds);
                for (int y = top; y < bottom; ++y) {
                    const int8_t known = grounds[size_t(y - top)];
                    if (known == 1 || (known < 0 && dark[index]))
                        grey.scanLine(y)[x] = turnedOver[grey.constScanLine(y)[x]];
                }
            }
        }
    }
}

} // namespace

TesseractVisionRecognizer::TesseractVisionRecognizer(QString dataPath)
    : m_dataPath(std::move(dataPath))
{
}

bool TesseractVisionRecognizer::isAvailable()
{
    static const bool available = [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
        const bool ok = api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0;
        api.End();
        return ok;
    }();
    return available;
}

void TesseractVisionRecognizer::configureEngine(tesseract::TessBaseAPI &api)
{
    keepOpenMPSerial();
    api.SetPageSegMode(tesseract::PSM_AUTO);
    // The engine would read every line it doubts a second time inverted. Dark grounds are turned
    // over per neighbourhood before recognition (invertDarkGrounds), so that retry only costs time.
    api.SetVariable("tessedit_do_invert", "0");
}

TesseractVisionRecognizer::OpenMPSections TesseractVisionRecognizer::openMPSectionsChoice(
    bool runtimeFound, const QByteArray &switchValue)
{
    if (!runtimeFound)
        return OpenMPSections::inOrderEverywhere;
    if (switchValue == "runtime")
        return OpenMPSections::runtime;
    return OpenMPSections::inOrderOnRecognitionThreads;
}

TesseractVisionRecognizer::OpenMPSections TesseractVisionRecognizer::openMPSections()
{
    return openMPRuntime().choice;
}

TesseractVisionRecognizer::PreparedImage TesseractVisionRecognizer::prepare(
    const QImage &image, TextRecognitionLevel level)
{
    PreparedImage prepared;
    prepared.grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (prepared.grey.isNull())
        return prepared;
    invertDarkGrounds(prepared.grey);
    const auto smallText = [&prepared] {
        const int rowHeight = typicalTextRowHeight(prepared.grey);
        return rowHeight > 0 && rowHeight < accurateUpscaleBelowRowHeight;
    };
    if (level == TextRecognitionLevel::accurate && prepared.grey.width() <= accurateUpscaleMaxWidth && smallText()) {
        prepared.scale = 2;
        prepared.grey = prepared.grey.scaled(prepared.grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return prepared;
}

QImage TesseractVisionRecognizer::textImage(const QImage &image) const
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

OCRResult TesseractVisionRecognizer::recognizeText(const QImage &image, TextRecognitionLevel level)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return OCRResult::empty();
    tesseract::TessBaseAPI *api = threadEngine(m_dataPath);
    if (!api)
        return OCRResult::empty();
    PreparedImage prepared = prepare(image, level);
    if (prepared.grey.isNull())
        return OCRResult::empty();

    api->SetImage(prepared.grey.constBits(), prepared.grey.width(), prepared.grey.height(), 1,
        int(prepared.grey.bytesPerLine()));
    api->SetSourceResolution(int(sourceResolution * prepared.scale));
    // The engine keeps its own copy of the pixels: ours (four times a full-HD screenshot's
    // pixels when scaled up) would only weigh on every worker's peak while it recognises.
    prepared.grey = QImage();
    if (api->Recognize(nullptr) != 0) {
        qCCritical(lcVisionRecognizer) << "recognizeText failed: the engine gave up on the image";
        api->Clear();
        return OCRResult::empty();
    }

    std::vector<OCRLine> lines;
    QStringList texts;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            const QString text = lineText(*it);
            if (text.isEmpty())
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            const float confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            const QRect lineBox(QPoint(left, top), QPoint(right - 1, bottom - 1));
            for (const auto &[runText, runBox] : lineRuns(*it, text, lineBox)) {
                const QRectF pixels(runBox.left() / prepared.scale, runBox.top() / prepared.scale,
                    (runBox.width()) / prepared.scale, (runBox.height()) / prepared.scale);
                lines.emplace_back(runText, NormalizedBox::fromTopLeftPixels(pixels, image.size()), confidence);
                texts.push_back(runText);
            }
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
    if (lines.empty())
        return OCRResult::empty();
    return OCRResult(texts.join(QLatin1Char('\n')), std::move(lines));
}

QString TesseractVisionRecognizer::recognizeCellText(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    tesseract::TessBaseAPI *api = threadEngine(m_dataPath);
    if (!api)
        return {};
    const PreparedImage prepared = prepare(image, TextRecognitionLevel::fast);
    if (prepared.grey.isNull())
        return {};
    api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    api->SetImage(prepared.grey.constBits(), prepared.grey.width(), prepared.grey.height(), 1,
        int(prepared.grey.bytesPerLine()));
    api->SetSourceResolution(sourceResolution);
    std::unique_ptr<char[]> utf8(api->GetUTF8Text());
    api->Clear();
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return utf8 ? QString::fromUtf8(utf8.get()).trimmed() : QString();
}

std::vector<BarcodeResult> TesseractVisionRecognizer::detectBarcodes(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<BarcodeResult> found;
    try {
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
            int(grey.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::Aztec | ZXing::BarcodeFormat::PDF417
            | ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39 | ZXing::BarcodeFormat::EAN8
            | ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::UPCE | ZXing::BarcodeFormat::DataMatrix);
        hints.setTryHarder(true);
        for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid())
                continue;
            const QString payload = QString::fromStdString(result.text());
            if (payload.isEmpty())
                continue;
            const ZXing::Position &position = result.position();
            double left = position[0].x, right = left, top = position[0].y, bottom = top;
            for (int i = 1; i < 4; ++i) {
                left = std::min<double>(left, position[i].x);
                right = std::max<double>(right, position[i].x);
                top = std::min<double>(top, position[i].y);
                bottom = std::max<double>(bottom, position[i].y);
            }
            // Corner points name pixel centres; the box covers the whole corner pixels.
            const QRectF pixels(left, top, right - left + 1, bottom - top + 1);
            found.push_back(BarcodeResult {
                symbologyOf(result.format()), payload, NormalizedBox::fromTopLeftPixels(pixels, image.size()) });
        }
    } catch (const std::exception &error) {
        qCCritical(lcVisionRecognizer).noquote() << QStringLiteral("detectBarcodes failed: %1").arg(QString::fromUtf8(error.what()));
        return {};
    }
    return found;
}

} // namespace tessaly

// The OpenMP runtime's entry points for the sections construct, as the compiler calls them;
// these definitions come before the runtime's in the lookup order (see SerialSections above).
extern "C" {

void GOMP_parallel_sections(void (*fn)(void *), void *data, unsigned numThreads, unsigned count, unsigned flags)
{
    using tessaly::serialSections;
    const tessaly::OpenMPRuntime &runtime = tessaly::openMPRuntime();
    if (!runtime.inOrderHere()) {
        runtime.parallelSections(fn, data, numThreads, count, flags);
        return;
    }
    const tessaly::SerialSections outer = serialSections;
    serialSections = tessaly::SerialSections { true, 1, count };
    fn(data);
    serialSections = outer;
}

unsigned GOMP_sections_start(unsigned count)
{
    using tessaly::serialSections;
    const tessaly::OpenMPRuntime &runtime = tessaly::openMPRuntime();
    if (!runtime.inOrderHere())
        return runtime.sectionsStart(count);
    tessaly::outerSections.push_back(serialSections);
    serialSections = tessaly::SerialSections { true, 1, count, true };
    return GOMP_sections_next();
}

// The next three follow the construct's own state: one begun in order ends in order, one the
// runtime began is the runtime's.
unsigned GOMP_sections_next(void)
{
    using tessaly::serialSections;
    if (!serialSections.active) {
        const auto next = tessaly::openMPRuntime().sectionsNext;
        return next ? next() : 0;
    }
    return serialSections.next <= serialSections.count ? serialSections.next++ : 0;
}

void GOMP_sections_end_nowait(void)
{
    using tessaly::serialSections;
    if (!serialSections.active) {
        if (const auto end = tessaly::openMPRuntime().sectionsEndNowait)
            end();
        return;
    }
    if (serialSections.orphaned) {
        serialSections = tessaly::outerSections.back();
        tessaly::outerSections.pop_back();
    }
}

void GOMP_sections_end(void)
{
    using tessaly::serialSections;
    if (!serialSections.active) {
        if (const auto end = tessaly::openMPRuntime().sectionsEnd)
            end();
        return;
    }
    // One thread: the closing barrier has nobody to wait for.
    GOMP_sections_end_nowait();
}

} // extern "C"
