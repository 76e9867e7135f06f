// Content tags: the topics of a text, from the model's topic-picking use case.

#include "Intelligence/SmartTextService.h"

#include <QJsonArray>

namespace tessaly::SmartTextService {

namespace {
// Counted in whole characters as prefixCharacters sees them, not in UTF-16 units.
constexpr qsizetype contentTagInputCap = 600;
} // namespace

GenerationSchema contentTaggingOutputSchema()
{
    return { QStringLiteral("ContentTaggingOutput"), QStringLiteral("topics"),
        QStringLiteral("Most important topics in the input text."), GenerationSchema::PropertyKind::textList,
        5 };
}

// Every way of ending without tags gives none rather than an empty list: service unavailable,
// blank text, no generated value, or no topic left after normalising.
QCoro::Task<std::optional<std::vector<QString>>> generateContentTags(
    SmartTextEnvironment environment, QString text, bool highPriority, CancellationToken cancellation)
{
    if (!isAvailable(environment))
        co_return std::nullopt;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;

    GenerationRun run;
    run.useCase = LanguageModelUseCase::contentTagging;
    run.highPriority = highPriority;
    // Cut after trimming, so leading blanks do not use up the limit: of 700 characters the first
    // 600 are sent.
    run.prompt = prefixCharacters(trimmed, contentTagInputCap);
    run.schema = contentTaggingOutputSchema();
    run.cancellation = cancellation;
    auto task = generate(environment, std::move(run), QStringLiteral("generateContentTags"));
    const GenerationResult topics = co_await std::move(task);
    if (!topics.value)
        co_return std::nullopt;
    std::vector<QString> raw;
    // An element that is not a string becomes an empty one here, and normalizedTopics drops it.
    for (const QJsonValue &topic : topics.value->toArray())
        raw.push_back(topic.toString());
    // For example "Travel ", "travel" and "Food" come out as "travel" and "food".
    std::vector<QString> normal = normalizedTopics(raw);
    if (normal.empty())
        co_return std::nullopt;
    co_return normal;
}

} // namespace tessaly::SmartTextService
