#pragma once

#include "Platform/Vision/VisionRecognizer.h"

#include <QByteArray>
#include <QString>

namespace tesseract {
class TessBaseAPI;
}

namespace tessaly {

// Text through Tesseract 5 (English, LSTM engine), barcodes through ZXing-cpp.
//
// Each worker thread gets its own Tesseract engine on first use and keeps it for later images
// (loading the language model costs far more than one small image). The two levels are two
// page configurations tuned for rendered screen text:
// - accurate: an image whose text rows are small (measured on the image first) is scaled up
//   until its text reaches the size the model reads best (2x for images up to 2,048 pixels
//   wide, so 10 px text becomes 20 px); larger text is read as it is; full page layout;
// - fast: the image as it is, full page layout.
// Dark-themed images (mean light below the middle) are inverted first: the model is trained on
// dark text on a light ground.
class TesseractVisionRecognizer : public VisionRecognizer {
public:
    // Images at most this wide with small text are read at twice their size (see the class
    // comment); wider ones as they are.
    static constexpr int upscaleMaxWidth = 2048;

    // The engine's language data folder; empty for Tesseract's built-in default.
    explicit TesseractVisionRecognizer(QString dataPath = {});

    OCRResult recognizeText(const QImage &image, TextRecognitionLevel level) override;
    std::vector<BarcodeResult> detectBarcodes(const QImage &image) override;
    // One uniform block at the cell's own scale (the glyphs are the screen's; doubling them
    // misreads short numbers), dark cells inverted.
    QString recognizeCellText(const QImage &image) override;
    // The grey copy the text is read from (a quarter of a colour picture's bytes).
    QImage textImage(const QImage &image) const override;

    // Whether this machine has the engine and its English data (tried once per process).
    static bool isAvailable();

    // The grey, upright, possibly inverted and scaled image handed to the engine, and the
    // factor it was scaled by.
    struct PreparedImage {
        QImage grey;
        double scale = 1;
    };
    static PreparedImage prepare(const QImage &image, TextRecognitionLevel level);
    // Makes the calling thread's engine work alone (no parallel team of its own) and applies the
    // settings every engine of ours uses after Init. Call on the thread that will recognise.
    static void configureEngine(tesseract::TessBaseAPI &api);

    // How the OpenMP "sections" entry points the engine calls are served (see the .cpp):
    // - inOrderOnRecognitionThreads: run in order on our recognition threads, the runtime's own
    //   entry points everywhere else (the usual case);
    // - runtime: the runtime's own entry points everywhere (TESSALY_OPENMP_SECTIONS=runtime);
    // - inOrderEverywhere: the runtime's entry points of the expected versions were not found, so
    //   every caller runs its sections in order, as a team of one thread would.
    enum class OpenMPSections { inOrderOnRecognitionThreads, runtime, inOrderEverywhere };
    static OpenMPSections openMPSectionsChoice(bool runtimeFound, const QByteArray &switchValue);
    // The choice of this process: whether libgomp's entry points were found, and the switch.
    static OpenMPSections openMPSections();

private:
    QString m_dataPath;
};

} // namespace tessaly
