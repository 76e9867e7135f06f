#pragma once

#include "Platform/Vision/ImageAnalyzer.h"
#include "Platform/Vision/VisionRecognizer.h"

#include <QColor>
#include <QHash>

#include <atomic>
#include <functional>
#include <mutex>

namespace tessaly {

// A scripted recogniser and image analyser for the indexer's tests. Images are told apart by
// the colour of their top-left pixel, so a test paints each screenshot in its own colour and
// scripts its text and analyses. An unscripted image has no text, no codes, nothing salient, no
// faces, no tables, zero measures and no subject. Thread-safe.
class FakeVisionRecognizer : public VisionRecognizer, public ImageAnalyzer {
public:
    struct Analysis {
        std::vector<Rect> salientObjects;
        std::vector<Rect> faces;
        ImageMeasures measures;
        std::vector<TableGrid> tableGrids;
        // Returned by foregroundMask and objectMaskAt (scaled to the image), null: no subject.
        QImage subjectMask;
    };

    void script(QRgb colour, OCRResult text, std::vector<BarcodeResult> barcodes = {});
    void scriptAnalysis(QRgb colour, Analysis analysis);
    // Called (on the worker thread) before an answer, e.g. to throw or to block a test's turn.
    std::function<void(QRgb)> beforeAnswer;
    // Called before an analysis with the member's name ("salientObjects", "detectFaces",
    // "measure", "detectTableGrids", "foregroundMask", "objectMaskAt", "gaussianBlur"), e.g. to
    // make one step throw.
    std::function<void(QRgb, const char *)> beforeAnalysis;

    OCRResult recognizeText(const QImage &image, TextRecognitionLevel level) override;
    std::vector<BarcodeResult> detectBarcodes(const QImage &image) override;

    std::vector<Rect> salientObjects(const QImage &image) override;
    std::vector<Rect> detectFaces(const QImage &image) override;
    ImageMeasures measure(const QImage &image) override;
    std::vector<TableGrid> detectTableGrids(const QImage &image) override;
    QImage foregroundMask(const QImage &image) override;
    QImage objectMaskAt(const QImage &image, QPointF point) override;
    // The image unchanged: tests check composition, not the blur.
    QImage gaussianBlur(const QImage &image, double radius) override;

    int textCalls() const { return m_textCalls; }

private:
    struct Answer {
        OCRResult text;
        std::vector<BarcodeResult> barcodes;
    };
    Answer answerFor(const QImage &image);
    Analysis analysisFor(const QImage &image, const char *member);

    std::mutex m_mutex;
    QHash<QRgb, Answer> m_answers;
    QHash<QRgb, Analysis> m_analyses;
    std::atomic<int> m_textCalls { 0 };
};

} // namespace tessaly
