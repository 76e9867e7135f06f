/*
 * Puts off loading the OpenCV library until an image is analysed. deferredAnalyzer returns a
 * forwarding object at once; its first analysis call goes through target, which finds the
 * library's factory function via entryPoint, makes the real analyzer and keeps it for later calls.
 * The lookup is shared by the process, while each forwarding object owns its analyzer.
 */
#include "Platform/Vision/ImageAnalysisLibrary.h"

#include "Core/Logging.h"
#include "Core/SharedLibraryEntry.h"

#include <mutex>
#include <stdexcept>

TESSALY_LOGGING_CATEGORY(lcImageAnalysisLibrary, "vision")

namespace tessaly::ImageAnalysisLibrary {

namespace {

constexpr char libraryName[] = "libtessaly_image_analysis.so";
// Must match the extern "C" function in ImageAnalysisLibraryEntry.cpp, whose linkage keeps the
// name unmangled for the lookup.
constexpr char entryName[] = "tessalyMakeImageAnalyzer";
using MakeAnalyzer = ImageAnalyzer *(*)(const QString *);

#ifndef TESSALY_IMAGE_ANALYSIS_LIBRARY
#define TESSALY_IMAGE_ANALYSIS_LIBRARY ""
#endif

// The entry point, looked up once per process; null when the library does not load.
MakeAnalyzer entryPoint()
{
    // A static local is initialised once even when threads race here. A null result is kept too,
    // so a failed load is not tried again in this process.
    static const auto entry = reinterpret_cast<MakeAnalyzer>(SharedLibraryEntry::load(
        libraryName, entryName, QStringLiteral(TESSALY_IMAGE_ANALYSIS_LIBRARY), lcImageAnalysisLibrary()));
    return entry;
}

class DeferredAnalyzer final : public ImageAnalyzer {
public:
    explicit DeferredAnalyzer(QString cascadeDirectory)
        : m_cascadeDirectory(std::move(cascadeDirectory))
    {
    }

    std::vector<Rect> salientObjects(const QImage &image) override { return target().salientObjects(image); }
    std::vector<Rect> detectFaces(const QImage &image) override { return target().detectFaces(image); }
    ImageMeasures measure(const QImage &image) override { return target().measure(image); }
    std::vector<TableGrid> detectTableGrids(const QImage &image) override
    {
        return target().detectTableGrids(image);
    }
    QImage foregroundMask(const QImage &image) override { return target().foregroundMask(image); }
    QImage objectMaskAt(const QImage &image, QPointF point) override { return target().objectMaskAt(image, point); }
    QImage gaussianBlur(const QImage &image, double radius) override { return target().gaussianBlur(image, radius); }

private:
    ImageAnalyzer &target()
    {
        // Concurrent first calls wait here until one has finished. A null entry point still
        // completes the once flag, while an exception from make leaves it open for the next call
        // to retry.
        std::call_once(m_made, [this] {
            if (const MakeAnalyzer make = entryPoint())
                m_analyzer.reset(make(&m_cascadeDirectory));
        });
        // Tested outside call_once, so every call after a failed load throws, not just the first.
        if (!m_analyzer)
            throw std::runtime_error("the image analysis library could not be loaded");
        return *m_analyzer;
    }

    QString m_cascadeDirectory;
    std::once_flag m_made;
    std::unique_ptr<ImageAnalyzer> m_analyzer;
};

} // namespace

std::shared_ptr<ImageAnalyzer> deferredAnalyzer(QString cascadeDirectory)
{
    return std::make_shared<DeferredAnalyzer>(std::move(cascadeDirectory));
}

bool isLoaded()
{
    return SharedLibraryEntry::isLoaded(libraryName);
}

} // namespace tessaly::ImageAnalysisLibrary
