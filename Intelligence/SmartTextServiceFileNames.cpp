// File names: a short descriptive slug for one screenshot.

#include "Intelligence/SmartTextService.h"

#include "Persistence/ThermalMonitor.h"
#include "VisionTypes/GeneratedNameSanitizer.h"

#include <QLocale>
#include <QStringList>

namespace tessaly::SmartTextService {

namespace {

constexpr int filenameMaterialCap = 600;
constexpr int barcodeLimit = 3;
constexpr qsizetype barcodeCap = 200;
constexpr qsizetype tableCap = 300;
constexpr qsizetype ocrCap = 400;
constexpr int tagLimit = 10;

bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

// Written in English whatever the interface language: it is read by the model, not the user.
const QString filenamePromptPrefix = QStringLiteral(
    "You are naming a screenshot file. Produce a filename slug of 2–5 lowercase English words joined with "
    "underscores that describes the MAIN SUBJECT or PURPOSE of the screenshot — what it is ABOUT (e.g. "
    "\"revolut_bank_statement\", \"safari_receipt\", \"airbnb_booking_confirmation\", "
    "\"react_error_stacktrace\").\n"
    "\n"
    "Rules:\n"
    "- Describe the CONTENT, not the app interface. Do NOT transcribe menu bars, toolbars, tab names, window "
    "titles, terminal prompts/commands, app names, or button labels. Never output chrome-like slugs such as "
    "\"file_edit_view_window\", \"finder_file_edit_view\", or \"terminal_shell\".\n"
    "- Prefer the document/page/topic the user cares about (the receipt, the article, the chart, the error "
    "message, the conversation), not the tool showing it.\n"
    "- Never include a date, time, or year — the app appends its own date separately.\n"
    "- If there is no clear subject, pick the single most meaningful content word; if nothing is "
    "meaningful, respond with \"screenshot\".\n"
    "- Give ONLY the slug — no extension, no explanation, no punctuation other than underscores.\n"
    "\n"
    "Content:\n");

GenerationSchema filenameOutputSchema()
{
    return { QStringLiteral("FilenameOutput"), QStringLiteral("slug"),
        QStringLiteral("2 to 5 lowercase English words joined with underscores, no extension, no date or time."),
        GenerationSchema::PropertyKind::text, std::nullopt };
}

QString filenameFacts(const FilenameRequest &request)
{
    QStringList facts;
    if (present(request.platform))
        facts.append(QStringLiteral("Platform: ") + *request.platform);
    if (present(request.appName))
        facts.append(QStringLiteral("App: ") + *request.appName);
    if (request.capturedAt)
        facts.append(QStringLiteral("Captured: ")
            + QLocale().toString(request.capturedAt->toLocalTime(), QLocale::ShortFormat));
    if (request.pixelWidth && request.pixelHeight)
        facts.append(QStringLiteral("Size: %1x%2").arg(*request.pixelWidth).arg(*request.pixelHeight));
    if (!request.barcodePayloads.empty()) {
        QStringList payloads;
        for (size_t i = 0; i < std::min<size_t>(barcodeLimit, request.barcodePayloads.size()); ++i)
            payloads.append(prefixCharacters(request.barcodePayloads[i], barcodeCap));
        facts.append(QStringLiteral("Barcode: ") + payloads.join(QStringLiteral(" | ")));
    }
    if (!request.documentTables.empty())
        facts.append(QStringLiteral("Table:\n")
            + prefixCharacters(request.documentTables.front().tabSeparatedText(), tableCap));
    QString material = facts.join(QLatin1Char('\n'));
    if (!request.ocrText.trimmed().isEmpty()) {
        if (!material.isEmpty())
            material += QLatin1Char('\n');
        material += prefixCharacters(request.ocrText, ocrCap);
    }
    if (!request.tags.empty()) {
        QStringList tags;
        for (size_t i = 0; i < std::min<size_t>(tagLimit, request.tags.size()); ++i)
            tags.append(request.tags[i]);
        const QString joined = tags.join(QStringLiteral(", "));
        material += material.isEmpty() ? joined : QStringLiteral("\nTags: ") + joined;
    }
    return material;
}

QCoro::Task<FilenameGenerationOutcome> generateFilename(
    SmartTextEnvironment environment, FilenameRequest request, CancellationToken cancellation)
{
    // Without any model no later attempt can succeed: the caller must not queue retries.
    if (!environment.model->isConfigured()) {
        qCInfo(lcIntelligence) << "generateFilename: no language model configured";
        co_return FilenameGenerationOutcome::permanent();
    }
    ThermalState thermalState = ThermalState::nominal;
    if (request.reason == FilenameRetryReason::lateRetry && environment.thermal) {
        auto reading = environment.thermal->currentState();
        thermalState = co_await std::move(reading);
    }
    if (thermalState != ThermalState::nominal) {
        qCInfo(lcIntelligence) << "generateFilename: late retry skipped — thermal state not nominal";
        co_return FilenameGenerationOutcome::retryable();
    }
    if (!isAvailable(environment)) {
        qCInfo(lcIntelligence) << "generateFilename: model unavailable — retryable";
        co_return FilenameGenerationOutcome::retryable();
    }
    const int budget
        = promptBudget(modelContextSize(*environment.model), filenamePromptPrefix, filenameMaterialCap);
    const QString material = prefixCharacters(filenameFacts(request), budget);
    if (material.trimmed().isEmpty())
        co_return FilenameGenerationOutcome::permanent();

    GenerationRun run;
    run.highPriority = request.highPriority;
    run.prompt = filenamePromptPrefix + material;
    run.image = std::move(request.image);
    run.schema = filenameOutputSchema();
    run.cancellation = cancellation;
    auto task = generate(environment, std::move(run), QStringLiteral("generateFilename"));
    const GenerationResult generated = co_await std::move(task);
    if (!generated.value) {
        co_return isRetryableGenerationError(generated.error) ? FilenameGenerationOutcome::retryable()
                                                              : FilenameGenerationOutcome::permanent();
    }
    const QString answer = generated.value->toString();
    const std::optional<QString> slug = sanitizeSlug(answer);
    if (!slug) {
        qCCritical(lcIntelligence).noquote()
            << "generateFilename: sanitizeSlug rejected the response — " + responseShape(answer);
        co_return FilenameGenerationOutcome::permanent();
    }
    const std::optional<QString> clean = GeneratedNameSanitizer::sanitize(*slug);
    if (!clean || clean->isEmpty()) {
        qCInfo(lcIntelligence) << "generateFilename: slug carried only date/time tokens — falling back";
        co_return FilenameGenerationOutcome::permanent();
    }
    co_return FilenameGenerationOutcome::makeSlug(*clean);
}

} // namespace tessaly::SmartTextService
