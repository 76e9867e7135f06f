// The entry point of libtessaly_image_analysis that ImageAnalysisLibrary looks up after loading
// it: the one symbol the library exports beside OpenCVImageAnalyzer itself.

#include "Platform/Vision/OpenCVImageAnalyzer.h"

extern "C" __attribute__((visibility("default"))) tessaly::ImageAnalyzer *tessalyMakeImageAnalyzer(
    const QString *cascadeDirectory)
{
    return new tessaly::OpenCVImageAnalyzer(cascadeDirectory ? *cascadeDirectory : QString());
}
