// Group names: a short title that lists what a stack of screenshots holds.

#include "Intelligence/SmartTextService.h"

#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <QStringList>

namespace tessaly::SmartTextService {

namespace {

constexpr int groupNameMemberLimit = 20;
constexpr qsizetype groupMemberTextCap = 200;
constexpr size_t groupMemberTagLimit = 5;
constexpr int groupNameMaterialCap = 3000;

// Written in English whatever the interface language: it is read by the model, not the user.
const QString groupNamePromptBody = QStringLiteral(
    " screenshots the way Apple Mail titles a conversation by its participants — a short list of what "
    "is IN the batch, not a summary of any single screenshot in it.\n"
    "\n"
    "Produce 2 to 4 items, each 1-3 lowercase English words, naming the DISTINCT subjects seen across "
    "the WHOLE batch (e.g. \"bank statement, flight confirmation & recipe\"). Join them with \", \" and "
    "use \" & \" before the last item. No trailing punctuation, no quotes, no count, no date — just the "
    "enumeration.\n"
    "\n"
    "What this device read off each screenshot in the batch:\n");

} // namespace

GenerationSchema groupNameOutputSchema()
{
    return { QStringLiteral("GroupNameOutput"), QStringLiteral("enumeration"),
        QStringLiteral("2 to 4 short items (1-3 lowercase English words each) naming the distinct subjects "
                       "across the whole batch, joined with \", \" and \" & \" before the last item — e.g. "
                       "\"bank statement, flight confirmation & recipe\". No trailing punctuation, no "
                       "quotes, no count, no date."),
        GenerationSchema::PropertyKind::text, std::nullopt };
}

std::optional<QString> groupMemberLine(int index, const Screenshot &screenshot)
{
    // A private screenshot is never described to a model, and of the others only what the
    // redaction-safe snapshot gives out: no text under a redaction, no tags of a redacted image.
    if (screenshot.isPrivate)
        return std::nullopt;
    const RedactionSafeScreenshotSnapshot snapshot(screenshot);
    QStringList parts;
    if (screenshot.deviceMetadata && screenshot.deviceMetadata->capturedAppName
        && !screenshot.deviceMetadata->capturedAppName->isEmpty())
        parts.append(QStringLiteral("App: ") + *screenshot.deviceMetadata->capturedAppName);
    if (snapshot.safeText) {
        if (const QString text = snapshot.safeText->trimmed(); !text.isEmpty())
            parts.append(prefixCharacters(text, groupMemberTextCap));
    }
    if (snapshot.safeTags && !snapshot.safeTags->empty()) {
        QStringList tags;
        for (size_t i = 0; i < std::min(groupMemberTagLimit, snapshot.safeTags->size()); ++i)
            tags.append(snapshot.safeTags->at(i));
        parts.append(QStringLiteral("Tags: ") + tags.join(QStringLiteral(", ")));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("Screenshot %1: ").arg(index + 1) + parts.join(QStringLiteral(" — "));
}

QString groupNamePrompt(int count, const QString &material)
{
    return QStringLiteral("You are titling a STACK of ") + QString::number(count) + groupNamePromptBody
        + material;
}

QCoro::Task<std::optional<QString>> generateGroupName(
    SmartTextEnvironment environment, std::vector<Screenshot> members, CancellationToken cancellation)
{
    if (!isAvailable(environment))
        co_return std::nullopt;
    QStringList lines;
    for (int i = 0; i < std::min<int>(groupNameMemberLimit, int(members.size())); ++i) {
        if (std::optional<QString> line = groupMemberLine(i, members[size_t(i)]))
            lines.append(*line);
    }
    if (lines.isEmpty())
        co_return std::nullopt;

    const int count = int(members.size());
    const int budget = promptBudget(
        modelContextSize(*environment.model), groupNamePrompt(count, QString()), groupNameMaterialCap);
    const QString material = prefixCharacters(lines.join(QLatin1Char('\n')), budget);

    GenerationRun run;
    run.prompt = groupNamePrompt(count, material);
    run.schema = groupNameOutputSchema();
    run.cancellation = cancellation;
    auto task = generate(environment, std::move(run), QStringLiteral("generateGroupName"));
    const GenerationResult answer = co_await std::move(task);
    if (!answer.value)
        co_return std::nullopt;
    co_return cleanResponseText(answer.value->toString(), QStringLiteral("generateGroupName"));
}

} // namespace tessaly::SmartTextService
