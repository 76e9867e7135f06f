// The entry point of libtessaly_text_recognition that TextRecognitionLibrary looks up after
// loading it: the one symbol the library exports beside TesseractVisionRecognizer itself.

#include "Platform/Vision/TesseractVisionRecognizer.h"

extern "C" __attribute__((visibility("default"))) tessaly::VisionRecognizer *tessalyMakeVisionRecognizer(
    const QString *dataPath)
{
    return new tessaly::TesseractVisionRecognizer(dataPath ? *dataPath : QString());
}
