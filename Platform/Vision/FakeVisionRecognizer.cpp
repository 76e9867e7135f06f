/*
 * Answers text, barcode and image-analysis calls from two tables keyed by the image's top-left
 * colour. Tests fill them through script and scriptAnalysis; the recogniser methods then go
 * through answerFor or analysisFor, which run the test's hook, take the shared mutex and copy the
 * entry out. A null image skips both hook and table.
 */
#include "Platform/Vision/FakeVisionRecognizer.h"

namespace tessaly {

namespace {

// Needs a non-null image, which both callers check first. The mask drops alpha, so 0xffff0000 and
// 0x00ff0000 give the same key.
QRgb keyColour(const QImage &image)
{
    return image.pixel(0, 0) & RGB_MASK;
}

} // namespace

void FakeVisionRecognizer::script(QRgb colour, OCRResult text, std::vector<BarcodeResult> barcodes)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(colour & RGB_MASK, Answer { std::move(text), std::move(barcodes) });
}

void FakeVisionRecognizer::scriptAnalysis(QRgb colour, Analysis analysis)
{
    std::lock_guard lock(m_mutex);
    m_analyses.insert(colour & RGB_MASK, std::move(analysis));
}

FakeVisionRecognizer::Answer FakeVisionRecognizer::answerFor(const QImage &image)
{
    if (image.isNull())
        return {};
    const QRgb colour = keyColour(image);
    // Runs before the lock is taken, so a hook that blocks does not hold the mutex, and one that
    // calls script does not deadlock on it.
    if (beforeAnswer)
        beforeAnswer(colour);
    std::lock_guard lock(m_mutex);
    return m_answers.value(colour);
}

FakeVisionRecognizer::Analysis FakeVisionRecognizer::analysisFor(const QImage &image, const char *member)
{
    if (image.isNull())
        return {};
    const QRgb colour = keyColour(image);
    if (beforeAnalysis)
        beforeAnalysis(colour, member);
    std::lock_guard lock(m_mutex);
    return m_analyses.value(colour);
}

OCRResult FakeVisionRecognizer::recognizeText(const QImage &image, TextRecognitionLevel)
{
    // Counted first, so null images and calls whose hook throws count too.
    ++m_textCalls;
    return answerFor(image).text;
}

std::vector<BarcodeResult> FakeVisionRecognizer::detectBarcodes(const QImage &image)
{
    return answerFor(image).barcodes;
}

std::vector<Rect> FakeVisionRecognizer::salientObjects(const QImage &image)
{
    return analysisFor(image, "salientObjects").salientObjects;
}

std::vector<Rect> FakeVisionRecognizer::detectFaces(const QImage &image)
{
    return analysisFor(image, "detectFaces").faces;
}

ImageMeasures FakeVisionRecognizer::measure(const QImage &image)
{
    return analysisFor(image, "measure").measures;
}

std::vector<TableGrid> FakeVisionRecognizer::detectTableGrids(const QImage &image)
{
    return analysisFor(image, "detectTableGrids").tableGrids;
}

QImage FakeVisionRecognizer::foregroundMask(const QImage &image)
{
    const QImage mask = analysisFor(image, "foregroundMask").subjectMask;
    // The mask is stretched to the image's size whatever its own shape: a 2x2 mask fills a 200x100
    // image.
    return mask.isNull() ? mask : mask.scaled(image.size()).convertToFormat(QImage::Format_Grayscale8);
}

QImage FakeVisionRecognizer::objectMaskAt(const QImage &image, QPointF)
{
    const QImage mask = analysisFor(image, "objectMaskAt").subjectMask;
    return mask.isNull() ? mask : mask.scaled(image.size()).convertToFormat(QImage::Format_Grayscale8);
}

QImage FakeVisionRecognizer::gaussianBlur(const QImage &image, double)
{
    // Called for its hook alone, so a test can make the blur throw.
    analysisFor(image, "gaussianBlur");
    return image;
}

} // namespace tessaly
