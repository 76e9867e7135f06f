#include "Platform/Vision/ImageAnalysisLibrary.h"

#include "Core/Logging.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

TESSALY_LOGGING_CATEGORY(lcImageAnalysisLibrary, "vision")

namespace tessaly::ImageAnalysisLibrary {

namespace {

constexpr char libraryName[] = "libtessaly_image_analysis.so";
constexpr char entryName[] = "tessalyMakeImageAnalyzer";
using MakeAnalyzer = ImageAnalyzer *(*)(const QString *);

// The entry point, from the library found through the program's run path (the build's library
// folder), beside the program, or where the build left it; null when none loads. Looked up once
// per process; the library is never unloaded.
MakeAnalyzer entryPoint()
{
    static const MakeAnalyzer entry = [] {
        QStringList candidates { QString::fromLatin1(libraryName) };
        if (QCoreApplication::instance())
            candidates.append(QCoreApplication::applicationDirPath() + u'/' + QLatin1String(libraryName));
#ifdef TESSALY_IMAGE_ANALYSIS_LIBRARY
        candidates.append(QStringLiteral(TESSALY_IMAGE_ANALYSIS_LIBRARY));
#endif
        QString errors;
        for (const QString &candidate : candidates) {
            if (candidate.contains(u'/') && !QFileInfo::exists(candidate))
                continue;
            void *handle = dlopen(candidate.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (!handle) {
                errors += QString::fromLocal8Bit(dlerror()) + QStringLiteral("; ");
                continue;
            }
            if (void *symbol = dlsym(handle, entryName))
                return reinterpret_cast<MakeAnalyzer>(symbol);
            errors += candidate + QStringLiteral(" has no entry point; ");
        }
        qCCritical(lcImageAnalysisLibrary).noquote() << "image analysis library not loaded:" << errors;
        return MakeAnalyzer(nullptr);
    }();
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
        std::call_once(m_made, [this] {
            if (const MakeAnalyzer make = entryPoint())
                m_analyzer.reset(make(&m_cascadeDirectory));
        });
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
    void *handle = dlopen(libraryName, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace tessaly::ImageAnalysisLibrary
