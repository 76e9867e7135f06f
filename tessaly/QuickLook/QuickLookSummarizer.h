#pragma once

#include "Intelligence/ScreenshotContext.h"
#include "Intelligence/SmartTextEnvironment.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace tessaly {

// What the preview asks of the on-device language model for its summary. The program hands in
// the configured model; with none configured it is unavailable and the preview shows no summary.
class QuickLookSummarizer {
public:
    virtual ~QuickLookSummarizer() = default;
    virtual bool isAvailable() = 0;
    // A one-paragraph summary of the material, refining `previous` when given; none on failure.
    virtual QCoro::Task<std::optional<QString>> summarize(
        ScreenshotContext context, std::optional<QImage> image, std::optional<QString> previous)
        = 0;
};

// The summary of the text services over the program's language-model environment.
class SmartTextSummarizer final : public QuickLookSummarizer {
public:
    explicit SmartTextSummarizer(SmartTextEnvironment environment);
    bool isAvailable() override;
    QCoro::Task<std::optional<QString>> summarize(
        ScreenshotContext context, std::optional<QImage> image, std::optional<QString> previous) override;

private:
    SmartTextEnvironment m_environment;
};

} // namespace tessaly
