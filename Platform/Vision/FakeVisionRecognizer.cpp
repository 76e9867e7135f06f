#include "Platform/Vision/FakeVisionRecognizer.h"

namespace tessaly {

void FakeVisionRecognizer::script(QRgb colour, OCRResult text, std::vector<BarcodeResult> barcodes)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(colour & RGB_MASK, Answer { std::move(text), std::move(barcodes) });
}

FakeVisionRecognizer::Answer FakeVisionRecognizer::answerFor(const QImage &image)
{
    if (image.isNull())
        return {};
    const QRgb colour = image.pixel(0, 0) & RGB_MASK;
    if (beforeAnswer)
        beforeAnswer(colour);
    std::lock_guard lock(m_mutex);
    return m_answers.value(colour);
}

OCRResult FakeVisionRecognizer::recognizeText(const QImage &image, TextRecognitionLevel)
{
    ++m_textCalls;
    return answerFor(image).text;
}

std::vector<BarcodeResult> FakeVisionRecognizer::detectBarcodes(const QImage &image)
{
    return answerFor(image).barcodes;
}

} // namespace tessaly
