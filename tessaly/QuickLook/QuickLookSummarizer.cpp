/*
 * Adapts a screenshot's context to the text service: summarize condenses it into a SummaryMaterial
 * of prompt text and counts, then awaits the service's answer and returns it unchanged.
 * Availability is asked of the same service with the same stored environment.
 */
#include "tessaly/QuickLook/QuickLookSummarizer.h"

#include "Intelligence/SmartTextService.h"

namespace tessaly {

SmartTextSummarizer::SmartTextSummarizer(SmartTextEnvironment environment)
    : m_environment(environment)
{
}

bool SmartTextSummarizer::isAvailable()
{
    return SmartTextService::isAvailable(m_environment);
}

// The arguments are taken by value so that the coroutine owns them while suspended, even after the
// caller's own objects are gone.
QCoro::Task<std::optional<QString>> SmartTextSummarizer::summarize(
    ScreenshotContext context, std::optional<QImage> image, std::optional<QString> previous)
{
    SummaryMaterial material;
    material.hasSummarizableContent = context.hasSummarizableContent();
    material.promptMaterial = context.promptMaterial();
    material.ocrCharacters = int(context.ocrText.size());
    material.ocrLines = int(context.ocrLines.size());
    material.tags = int(context.tags.size());
    material.barcodes = int(context.barcodePayloads.size());
    material.detectedData = int(context.detectedData.size());
    material.sequence = context.sequence;
    auto summarizing = SmartTextService::summarize(
        m_environment, std::move(material), std::move(image), std::move(previous));
    co_return co_await summarizing;
}

} // namespace tessaly
