#pragma once

#include "Platform/Vision/VisionRecognizer.h"

#include <QString>

#include <memory>

namespace tessaly::TextRecognitionLibrary {

// Text and barcode recognition (Tesseract and ZXing, TesseractVisionRecognizer) live in a shared
// library of their own (libtessaly_text_recognition) that the tray program loads on its first
// recognition: linked into the program, Tesseract and what it brings (Leptonica and its image
// codecs, libarchive, libcurl with its TLS and directory clients, the OpenMP runtime) were mapped
// and initialised at every launch, though a library whose screenshots are all read recognises
// nothing until the next capture.
//
// A recogniser whose first call (from any thread) loads the library and makes the Tesseract
// recogniser over `dataPath` (empty: the engine's default language data); every call is then
// handed to it. When the library cannot be loaded every call gives the empty result, logged once,
// as a recogniser that fails does.
std::shared_ptr<VisionRecognizer> deferredRecognizer(QString dataPath = {});

// Whether the library is loaded into this process (programs that name TesseractVisionRecognizer
// link it; the tray program loads it on the first recognition).
bool isLoaded();

} // namespace tessaly::TextRecognitionLibrary
