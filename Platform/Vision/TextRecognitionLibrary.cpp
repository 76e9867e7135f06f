/*
 * Hands out a recogniser that holds just a data path until its first call. Its four overrides go
 * through target(), which finds the library's factory function once per process and makes one real
 * recogniser per wrapper. Calls are then forwarded to that object from whichever thread they
 * arrive on.
 */
#include "Platform/Vision/TextRecognitionLibrary.h"

#include "Core/Logging.h"
#include "Core/SharedLibraryEntry.h"

#include <mutex>

TESSALY_LOGGING_CATEGORY(lcTextRecognitionLibrary, "vision")

namespace tessaly::TextRecognitionLibrary {

namespace {

constexpr char libraryName[] = "libtessaly_text_recognition.so";
constexpr char entryName[] = "tessalyMakeVisionRecognizer";
using MakeRecognizer = VisionRecognizer *(*)(const QString *);

#ifndef TESSALY_TEXT_RECOGNITION_LIBRARY
#define TESSALY_TEXT_RECOGNITION_LIBRARY ""
#endif

// The entry point, looked up once per process; null when the library does not load (logged
// there, with the reason for each place tried).
MakeRecognizer entryPoint()
{
    // The lookup carries no type, so MakeRecognizer must match the extern "C" factory's signature
    // by hand. A null result is kept too: a failed load is not tried again.
    static const auto entry = reinterpret_cast<MakeRecognizer>(SharedLibraryEntry::load(
        libraryName, entryName, QStringLiteral(TESSALY_TEXT_RECOGNITION_LIBRARY), lcTextRecognitionLibrary()));
    return entry;
}

class DeferredRecognizer final : public VisionRecognizer {
public:
    explicit DeferredRecognizer(QString dataPath)
        : m_dataPath(std::move(dataPath))
    {
    }

    OCRResult recognizeText(const QImage &image, TextRecognitionLevel level) override
    {
        VisionRecognizer *recognizer = target();
        return recognizer ? recognizer->recognizeText(image, level) : OCRResult {};
    }
    std::vector<BarcodeResult> detectBarcodes(const QImage &image) override
    {
        VisionRecognizer *recognizer = target();
        return recognizer ? recognizer->detectBarcodes(image) : std::vector<BarcodeResult> {};
    }
    QString recognizeCellText(const QImage &image) override
    {
        VisionRecognizer *recognizer = target();
        return recognizer ? recognizer->recognizeCellText(image) : QString();
    }
    QImage textImage(const QImage &image) const override
    {
        VisionRecognizer *recognizer = target();
        // Falls back to the picture itself, as the base class does, so the caller still has an
        // image.
        return recognizer ? recognizer->textImage(image) : image;
    }

private:
    VisionRecognizer *target() const
    {
        // Threads that arrive together wait here until the one recogniser is made, so m_recognizer
        // needs no lock afterwards.
        std::call_once(m_made, [this] {
            if (const MakeRecognizer make = entryPoint())
                m_recognizer.reset(make(&m_dataPath));
        });
        return m_recognizer.get();
    }

    QString m_dataPath;
    // Mutable because the const textImage() may be the first call.
    mutable std::once_flag m_made;
    mutable std::unique_ptr<VisionRecognizer> m_recognizer;
};

} // namespace

std::shared_ptr<VisionRecognizer> deferredRecognizer(QString dataPath)
{
    return std::make_shared<DeferredRecognizer>(std::move(dataPath));
}

bool isLoaded()
{
    return SharedLibraryEntry::isLoaded(libraryName);
}

} // namespace tessaly::TextRecognitionLibrary
