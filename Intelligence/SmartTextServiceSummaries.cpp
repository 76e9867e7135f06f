// Summaries of one screenshot, whole or streamed, and the prewarm that speeds up the next one.

#include "Intelligence/SmartTextService.h"

#include "Platform/LanguageModel/LanguageModelRequest.h"
#include "VisionTypes/UnicodeText.h"

#include <QJsonObject>

namespace tessaly::SmartTextService {

namespace {

// An empty earlier summary counts as none, so a request built from it gets the plain instructions
// and a prompt without the previous-summary section. A string of blanks only is not empty and
// still counts as a summary.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// Prewarm and both summary operations take their instructions from here, so the text prewarmed for
// a given `refining` is character for character the text a later request sends.
QString instructionsFor(bool refining)
{
    return refining ? summaryInstructions + refineInstruction : summaryInstructions;
}

} // namespace

// Written in English whatever the interface language: it is read by the model, not the user.
const QString summaryInstructions = QStringLiteral(
    "You write one short summary of a single screenshot the user is looking at, from the material the "
    "user's device already read off that screenshot and gives you.\n"
    "\n"
    "- That material is reliable. Use it, and never add details it does not contain.\n"
    "- Write one paragraph of at most 2 sentences and 40 words of plain English prose.\n"
    "- Say what the screenshot is and what it is about — the document, page, conversation or error it "
    "shows — not the interface chrome around it.\n"
    "- Never repeat a verification code, password or account number; say only that one is there.\n"
    "- Write only the summary: no list, no heading, no preamble, and no mention of these rules.");

// Starts with a line break and a dash because it is appended straight to summaryInstructions,
// where it becomes the last item of the rule list.
const QString refineInstruction
    = QStringLiteral("\n- Refine this earlier summary against the current text; keep what still holds.");

// The property name given here is also the key runSummaryStream reads from each partial snapshot.
// It gets there through the run's schema, so the two cannot drift apart.
GenerationSchema summaryOutputSchema()
{
    return { QStringLiteral("SummaryOutput"), QStringLiteral("summary"),
        QStringLiteral("One short paragraph of plain English prose, at most 2 sentences and 40 words, "
                       "describing what the screenshot shows."),
        GenerationSchema::PropertyKind::text, std::nullopt };
}

// Without an image or an earlier summary the prompt is the heading, a line break, the material, a
// blank line and the closing request. An earlier summary goes between the material and that
// request under its own heading, so the two texts stay distinguishable.
QString summaryPrompt(const QString &material, bool withImage, const std::optional<QString> &earlierSummary)
{
    QString prompt = withImage ? QStringLiteral("Screenshot, and what this device read off it:")
                               : QStringLiteral("What this device read off the screenshot:");
    prompt += QLatin1Char('\n') + material;
    if (earlierSummary)
        prompt += QStringLiteral("\n\nPrevious summary of this screenshot:\n") + *earlierSummary;
    prompt += QStringLiteral("\n\nSummarize this screenshot.");
    return prompt;
}

// Holds counts and flags only, so the log never receives the screenshot's text. `facts` is the
// length of the rendered material in characters, not a number of facts.
QString summaryLogDescription(const SummaryMaterial &context, bool hasImage)
{
    // Item 2 of 5 is logged as 2/5, and a screenshot outside a sequence as a dash.
    const QString sequence = context.sequence
        ? QStringLiteral("%1/%2").arg(context.sequence->index).arg(context.sequence->total)
        : QStringLiteral("-");
    return QStringLiteral("ocr=%1 lines=%2 tags=%3 barcodes=%4 data=%5 sequence=%6 facts=%7 image=%8")
        .arg(context.ocrCharacters)
        .arg(context.ocrLines)
        .arg(context.tags)
        .arg(context.barcodes)
        .arg(context.detectedData)
        .arg(sequence)
        .arg(unicode::graphemeCount(context.promptMaterial))
        .arg(hasImage ? QStringLiteral("true") : QStringLiteral("false"));
}

namespace {

// The request of both summary operations, after admission; absent when there is nothing to
// summarise.
std::optional<GenerationRun> summaryRun(const SmartTextEnvironment &environment, const SummaryMaterial &context,
    const std::optional<QImage> &image, const std::optional<QString> &earlierSummary, const char *operation)
{
    // Either kind of input is enough: readable content without an image, or an image without
    // readable content.
    if (!context.hasSummarizableContent && !image)
        return std::nullopt;
    // The logged image flag says whether the caller supplied an image; whether it is sent is
    // decided on the next line.
    qCInfo(lcIntelligence).noquote() << QString::fromLatin1(operation) + QStringLiteral(": ")
            + summaryLogDescription(context, image.has_value());
    // One flag drives both the prompt's heading and the attachment, so the prompt never announces
    // a picture that the request does not carry.
    const bool sendsImage = image && environment.model->acceptsImages();
    GenerationRun run;
    run.instructions = instructionsFor(earlierSummary.has_value());
    run.prompt = summaryPrompt(context.promptMaterial, sendsImage, earlierSummary);
    if (sendsImage)
        run.image = image;
    run.schema = summaryOutputSchema();
    return run;
}

// Parameters are taken by value because the coroutine outlives the call in streamSummary: the
// frame needs its own environment and run, and a share in the updates.
QCoro::Task<std::optional<QString>> runSummaryStream(SmartTextEnvironment environment, GenerationRun run,
    std::shared_ptr<SmartSummaryUpdates> updates)
{
    LanguageModelRequest request { run.prompt, run.image, run.schema };
    const QString property = run.schema.propertyName;
    // The request is captured by value, so making the session's stream does not depend on this
    // function's locals.
    LanguageModelGate::MakeStream makeStream
        = [request](LanguageModelSession &session) { return session.streamResponse(request); };
    // A snapshot whose property is missing or not a string yields no text, which keeps "nothing
    // yet" apart from an empty string.
    LanguageModelGate::Transform transform
        = [property](const QJsonObject &snapshot) -> std::optional<QString> {
        const QJsonValue value = snapshot.value(property);
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    // Partial texts are passed on as they come. Only the final text goes through
    // cleanResponseText, so the last update and the result can differ, for example by a code
    // fence.
    LanguageModelGate::OnPartial onPartial = [updates](const QString &text) { updates->yield(text); };
    std::optional<QString> latest;
    bool failed = false;
    // Starting the stream and awaiting it are both covered, so a failure in either is logged and
    // control still reaches finish() below.
    try {
        auto task = environment.gate->withResponseStream(run.instructions, *environment.model,
            std::move(makeStream), std::move(transform), std::move(onPartial), run.cancellation);
        latest = co_await std::move(task);
    } catch (...) {
        logGenerationFailure(std::current_exception(), QStringLiteral("streamSummary"));
        failed = true;
    }
    // Runs after success and failure alike, since it is what tells a reader of the updates that no
    // more text will come.
    updates->finish();
    // A failed stream gives no result even when partial texts were already delivered.
    if (failed || !latest)
        co_return std::nullopt;
    co_return cleanResponseText(*latest, QStringLiteral("streamSummary"));
}

// Gives a stream without a run a result that can be awaited like that of a real one.
QCoro::Task<std::optional<QString>> nothing()
{
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> summarize(SmartTextEnvironment environment, SummaryMaterial context,
    std::optional<QImage> image, std::optional<QString> earlierSummary, CancellationToken cancellation)
{
    if (!isAvailable(environment))
        co_return std::nullopt;
    // Must come before summaryRun, which takes the mere presence of an earlier summary as the sign
    // to refine.
    earlierSummary = nonEmpty(std::move(earlierSummary));
    std::optional<GenerationRun> run = summaryRun(environment, context, image, earlierSummary, "summarize");
    if (!run)
        co_return std::nullopt;
    // summaryRun leaves the token unset because its two callers get it from different places: here
    // from the argument, in streamSummary from the stream itself.
    run->cancellation = cancellation;
    auto task = generate(environment, std::move(*run), QStringLiteral("summarize"));
    const GenerationResult answer = co_await std::move(task);
    if (!answer.value)
        co_return std::nullopt;
    co_return cleanResponseText(answer.value->toString(), QStringLiteral("summarize"));
}

// Hands back the stream without waiting for the summary. Whatever happens, the caller gets an
// updates channel and a result to await; absence shows only as a channel already finished and an
// empty result.
QCoro::Task<SmartSummaryStream> streamSummary(SmartTextEnvironment environment, SummaryMaterial context,
    std::optional<QImage> image, std::optional<QString> earlierSummary)
{
    SmartSummaryStream stream;
    stream.updates = std::make_shared<SmartSummaryUpdates>();
    std::optional<GenerationRun> run;
    if (isAvailable(environment)) {
        earlierSummary = nonEmpty(std::move(earlierSummary));
        run = summaryRun(environment, context, image, earlierSummary, "streamSummary");
    }
    // Reached when the service is unavailable as well as when there is nothing to summarise. The
    // channel must be closed here because no coroutine will do it.
    if (!run) {
        stream.updates->finish();
        stream.result = nothing();
        co_return stream;
    }
    run->cancellation = stream.cancellation;
    // A QCoro task starts running when it is called, so updates may already arrive before the
    // caller awaits the result. The channel is shared between the two for that reason.
    stream.result = runSummaryStream(environment, std::move(*run), stream.updates);
    co_return stream;
}

// Pass `refining` as true only if the coming request will have a non-empty earlier summary;
// otherwise the instructions prepared here differ from those it sends.
QCoro::Task<> prewarmSummary(SmartTextEnvironment environment, bool refining)
{
    if (!isAvailable(environment))
        co_return;
    auto task = environment.gate->prewarm(instructionsFor(refining), *environment.model, std::nullopt);
    co_await std::move(task);
}

} // namespace tessaly::SmartTextService
