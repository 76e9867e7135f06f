#pragma once

#include "Intelligence/UnifiedIndexResult.h"
#include "Platform/Vision/VisionRecognizer.h"
#include "VisionTypes/FeaturePrint.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace tessaly {

// Runs the recognisers over screenshots on a bounded pool of low-priority worker threads. The
// pool is the admission gate of the heavy jobs: it runs at most `workerCount` passes at once
// and starts waiting ones first in, first out. Every job holds its image only while it runs.
//
// What a pass fills on this platform: text (the recogniser, at the options' level), barcodes
// and, when asked, the feature print (our own descriptor, FeaturePrint revision 1). There is no
// image classifier, aesthetics model, saliency model or table recogniser here, so tags, the
// aesthetics score, the salient rectangle and tables stay empty rather than being guessed.
class VisionEngine {
public:
    struct Options {
        bool classify = true;
        bool featurePrint = true;
        int maxTags = 8;
        float minimumTagConfidence = 0.25f;
        TextRecognitionLevel level = TextRecognitionLevel::accurate;
    };

    // The revision the stored feature prints carry.
    static constexpr int featurePrintRevision = FeaturePrint::descriptorRevision;
    // Longest side of the image analysed; larger images are read scaled down.
    static constexpr int analysisMaxSide = 2048;
    // Pixel count past which an image is refused outright, before any decoding.
    static constexpr qint64 maxSourcePixels = 100'000'000;

    VisionEngine(std::shared_ptr<VisionRecognizer> recognizer, int workerCount);
    ~VisionEngine();

    // The pass over encoded bytes or over an image the caller already decoded. Undecodable,
    // empty or impossible input gives the empty result; a recogniser that throws leaves its
    // part empty. Resumes on the caller's thread.
    QCoro::Task<UnifiedIndexResult> indexScreenshot(QByteArray bytes, Options options);
    QCoro::Task<UnifiedIndexResult> indexScreenshot(QImage image, Options options);

    // The pass itself, on the calling thread (for the worker jobs and for measurement).
    UnifiedIndexResult indexNow(const QImage &image, const Options &options) const;

    // Upright image of the bytes, at most analysisMaxSide on its longer side; none for bytes
    // that are empty, truncated, not an image, zero-sized or past maxSourcePixels.
    static std::optional<QImage> decodeImage(const QByteArray &bytes);
    // The image's PNG encoding, or empty.
    static QByteArray encodePNG(const QImage &image);
    // Header-only check: the bytes describe an image of positive width and height.
    static bool hasPositivePixelSize(const QByteArray &bytes);

    int workerCount() const;
    // Waits for every queued and running job (shutdown, tests).
    void waitForIdle();

private:
    std::shared_ptr<VisionRecognizer> m_recognizer;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace tessaly
