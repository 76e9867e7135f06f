#pragma once

#include "Platform/Vision/VisionRecognizer.h"

#include <QColor>
#include <QHash>

#include <atomic>
#include <functional>
#include <mutex>

namespace tessaly {

// A scripted recogniser for the indexer's tests. Images are told apart by the colour of their
// top-left pixel, so a test paints each screenshot in its own colour and scripts its text. An
// unscripted image has no text and no codes. Thread-safe.
class FakeVisionRecognizer : public VisionRecognizer {
public:
    void script(QRgb colour, OCRResult text, std::vector<BarcodeResult> barcodes = {});
    // Called (on the worker thread) before an answer, e.g. to throw or to block a test's turn.
    std::function<void(QRgb)> beforeAnswer;

    OCRResult recognizeText(const QImage &image, TextRecognitionLevel level) override;
    std::vector<BarcodeResult> detectBarcodes(const QImage &image) override;

    int textCalls() const { return m_textCalls; }

private:
    struct Answer {
        OCRResult text;
        std::vector<BarcodeResult> barcodes;
    };
    Answer answerFor(const QImage &image);

    std::mutex m_mutex;
    QHash<QRgb, Answer> m_answers;
    std::atomic<int> m_textCalls { 0 };
};

} // namespace tessaly
