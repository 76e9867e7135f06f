#pragma once

#include "Platform/Vision/ImageAnalyzer.h"

#include <QString>

#include <memory>

namespace tessaly::ImageAnalysisLibrary {

// The OpenCV analyses live in a shared library of their own (libtessaly_image_analysis) that the
// tray program loads on its first analysis: mapped and initialised at launch, OpenCV and what it
// brings (its DNN module with its protobuf descriptors, BLAS, LAPACK, TBB) kept about 6 MB of a
// resting program resident, and most launches analyse nothing.
//
// An analyzer whose first call (from any thread) loads the library and makes the OpenCV analyzer
// over `cascadeDirectory` (see OpenCVImageAnalyzer); every call is then handed to it. When the
// library cannot be loaded each call throws, which the engine treats as that analysis failing.
std::shared_ptr<ImageAnalyzer> deferredAnalyzer(QString cascadeDirectory = {});

// Whether the library is loaded into this process (programs that name OpenCVImageAnalyzer
// link it; the tray program loads it on the first analysis).
bool isLoaded();

} // namespace tessaly::ImageAnalysisLibrary
