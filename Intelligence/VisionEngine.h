#pragma once

#include "Intelligence/UnifiedIndexResult.h"
#include "Platform/Vision/ImageAnalyzer.h"
#include "Platform/Vision/VisionRecognizer.h"
#include "VisionTypes/FeaturePrint.h"
#include "VisionTypes/SegmentedObject.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QFuture>

#include <memory>
#include <mutex>
#include <optional>

namespace tessaly {

// Runs the recognisers over screenshots on a bounded pool of low-priority worker threads. The
// pool is the admission gate of the heavy jobs: it runs at most `workerCount` passes at once
// and starts waiting ones first in, first out. Every job holds its image only while it runs.
//
// What a pass fills, in this order: text (the recogniser, at the options' level); tags (the
// heuristic ScreenshotClassifier, when asked); the salient rectangle (the union of the
// analyser's attention-salient objects); the aesthetics score (the heuristic
// AestheticsHeuristic); barcodes; the feature print (our own descriptor, when asked); tables
// (the analyser's table rulings filled with the pass's text, when asked). Each step that throws
// loses only its own field. Without an analyser, tags, saliency, aesthetics and tables stay
// empty rather than being guessed.
//
// The single operations for the editor and the preview (text, faces, subject lifting,
// background blur, segmentation at a point), and a single classification or feature print, run
// on the application's shared pool, beside the passes.
class VisionEngine {
public:
    struct Options {
        bool classify = true;
        bool featurePrint = true;
        // Redacted screenshots get no tables: their cells could spell what the redaction hides.
        bool tables = true;
        int maxTags = 8;
        float minimumTagConfidence = 0.25f;
        TextRecognitionLevel level = TextRecognitionLevel::accurate;
        // The encoded image the pass's image was decoded from, when its text may be read from
        // it: a tall or very large one is then read at full resolution in bands
        // (TiledTextRecognition) rather than from the scaled-down image. Empty: the image only
        // (a redacted screenshot's text comes from its flattened image alone).
        QByteArray fullResolutionSource;
        // Whether the result hands the decoded image back (decodedImage). Without it, the
        // colour picture goes once the steps that read colours are done, and only the grey
        // copy the recogniser reads is held while the text is recognised: a worker's peak is
        // then the recogniser's own, not that plus a full-colour screenshot.
        bool keepDecodedImage = true;
    };

    // The revision the stored feature prints carry.
    static constexpr int featurePrintRevision = FeaturePrint::descriptorRevision;
    // Longest side of the image analysed; larger images are read scaled down.
    static constexpr int analysisMaxSide = 2048;
    // Pixel count past which an image is refused outright, before any decoding.
    static constexpr qint64 maxSourcePixels = 100'000'000;

    // Without an analyser only text, barcodes and feature prints are computed.
    VisionEngine(std::shared_ptr<VisionRecognizer> recognizer, int workerCount,
        std::shared_ptr<ImageAnalyzer> analyzer = nullptr);
    ~VisionEngine();

    // The pass over encoded bytes or over an image the caller already decoded. Undecodable,
    // empty or impossible input gives the empty result; a recogniser that throws leaves its
    // part empty. Resumes on the caller's thread.
    QCoro::Task<UnifiedIndexResult> indexScreenshot(QByteArray bytes, Options options);
    QCoro::Task<UnifiedIndexResult> indexScreenshot(QImage image, Options options);

    // The pass itself, on the calling thread (for the worker jobs and for measurement).
    UnifiedIndexResult indexNow(const QImage &image, const Options &options) const;
    // The pass over an image it owns: what the options do not keep is let go as soon as it is
    // read (see Options::keepDecodedImage).
    UnifiedIndexResult indexNow(QImage &&image, const Options &options) const;

    // Upright image of the bytes, at most analysisMaxSide on its longer side; none for bytes
    // that are empty, truncated, not an image, zero-sized or past maxSourcePixels.
    static std::optional<QImage> decodeImage(const QByteArray &bytes);
    // As decodeImage, at the image's own size (the editor's operations give back images of the
    // same size).
    static std::optional<QImage> decodeFullSize(const QByteArray &bytes);
    // The image's PNG encoding, or empty.
    static QByteArray encodePNG(const QImage &image);
    // Header-only check: the bytes describe an image of positive width and height.
    static bool hasPositivePixelSize(const QByteArray &bytes);

    // Ruled tables of the bytes, text recognised at the accurate level; through the pool like
    // a pass. Empty for undecodable bytes or on failure.
    QCoro::Task<std::vector<DocumentTable>> recognizeTables(QByteArray bytes);
    // Tables of an image whose text is already recognised (after a pass); on the calling thread.
    std::vector<DocumentTable> recognizeTablesNow(const QImage &image, const OCRResult &text) const;
    // The heuristic aesthetics score of the bytes; through the pool. None for undecodable bytes
    // or on failure.
    QCoro::Task<std::optional<float>> calculateAestheticsScore(QByteArray bytes);

    // The text of the bytes at the accurate level, on the shared pool (the editor's redaction
    // of text on a cropped or background-edited picture); boxes normalised, lower-left origin.
    // The empty result for undecodable bytes or on failure.
    QCoro::Task<OCRResult> recognizeText(QByteArray bytes);
    OCRResult recognizeTextNow(const QImage &image) const;
    // The tags of the bytes as a pass gives them (the same rules over the same statistics, faces,
    // codes and text), at least `minimumConfidence`, most confident first, at most `maxResults`;
    // on the shared pool. Empty without an analyser, for undecodable bytes or on failure.
    QCoro::Task<std::vector<ImageTag>> classify(QByteArray bytes, int maxResults, float minimumConfidence);
    std::vector<ImageTag> classifyNow(const QImage &image, int maxResults, float minimumConfidence) const;
    // The stored feature print of the bytes, as a pass makes it; on the shared pool. None for
    // bytes without a positive pixel size, undecodable ones or on failure.
    QCoro::Task<std::optional<QByteArray>> generateFeaturePrint(QByteArray bytes);
    static std::optional<QByteArray> featurePrintOf(const QImage &image);
    // The barcodes and QR codes of the bytes (the preview reads them from the thumbnail with the
    // strokes drawn in); empty for undecodable bytes or on failure.
    QCoro::Task<std::vector<BarcodeResult>> detectBarcodes(QByteArray bytes);
    std::vector<BarcodeResult> detectBarcodesNow(const QImage &image) const;

    // Face rectangles (normalised, lower-left origin), each widened by 22 % of its width on both
    // sides, 18 % of its height below and 38 % above, clipped to the image.
    QCoro::Task<std::vector<Rect>> detectFaces(QByteArray bytes);
    std::vector<Rect> detectFacesNow(const QImage &image) const;
    static Rect widenedFace(const Rect &face);
    // PNG of the foreground subjects on a transparent ground, the image's size; none without a
    // subject or on failure.
    QCoro::Task<std::optional<QByteArray>> liftSubject(QByteArray bytes);
    std::optional<QImage> liftSubjectNow(const QImage &image) const;
    // PNG of the subjects kept sharp over a copy blurred with `radius`, the image's size; none
    // without a subject or on failure.
    QCoro::Task<std::optional<QByteArray>> blurBackground(QByteArray bytes, double radius);
    std::optional<QImage> blurBackgroundNow(const QImage &image, double radius) const;
    // The object under `point` (0...1, top-left origin) as a box and a grid of at most
    // `maxCellsPerSide` cells along its longer side; none on the background or on failure.
    QCoro::Task<std::optional<SegmentedObject>> segmentObject(
        QByteArray bytes, QPointF point, int maxCellsPerSide);
    std::optional<SegmentedObject> segmentObjectNow(
        const QImage &image, QPointF point, int maxCellsPerSide) const;

    // Whether tables can be found at all (they need the analyser's rulings).
    bool canRecognizeTables() const { return m_analyzer != nullptr; }
    int workerCount() const;
    // Waits for every queued and running job, and for workers being released (shutdown, tests).
    void waitForIdle();

    // Ends the workers while none has a job: each takes its recognition engine with it, and the
    // heap they freed goes back to the system. The next job starts fresh workers. The workers end
    // off the calling thread; the task resumes once they have. False (nothing released) while a
    // job is queued or running.
    QCoro::Task<bool> releaseIdleWorkers();
    // How many times the workers were released (diagnostics, tests).
    int workerReleases() const;

private:
    // The pass's text: from the full-resolution source in bands when the options carry one that
    // is tall or very large, else from the image.
    OCRResult passText(const QImage &image, const Options &options) const;
    // The classification limits: at least the least confidence, most confident first (stable),
    // at most maxTags.
    static std::vector<ImageTag> keptTags(std::vector<ImageTag> tags, int maxTags, float minimumConfidence);
    // The analyser's ruled tables filled with `text`, cells the text's lines cross read again.
    std::vector<DocumentTable> tablesOf(const QImage &image, const OCRResult &text) const;
    // The grids' cells filled with `text`, cells the text's lines cross read again from `image`.
    std::vector<DocumentTable> tablesIn(
        const std::vector<TableGrid> &grids, const QImage &image, const OCRResult &text) const;
    // The rectangle enclosing all boxes; none for no box.
    static std::optional<Rect> unionOf(const std::vector<Rect> &boxes);

    static std::unique_ptr<QThreadPool> makePool(int workerCount);
    // Runs `job` on the current workers.
    template<class Job>
    auto submit(Job job)
    {
        std::lock_guard lock(m_poolMutex);
        return QtConcurrent::run(m_pool.get(), std::move(job));
    }

    std::shared_ptr<VisionRecognizer> m_recognizer;
    std::shared_ptr<ImageAnalyzer> m_analyzer;
    const int m_workerCount;
    mutable std::mutex m_poolMutex; // guards the pool pointer, the release and its count
    std::unique_ptr<QThreadPool> m_pool;
    QFuture<void> m_releasing; // the last release's end of the old workers
    int m_workerReleases = 0;
};

} // namespace tessaly
