/*
 * Fits prompts into the model's context and turns its raw answers into text, topics and file names
 * the app can use. An answer passes through cleanResponseText, which trims it, removes a code
 * fence, unwraps a JSON object and refuses tool transcripts. That order matters, because the JSON
 * test looks at the first and last character and a fence would hide the braces. Each refusal logs
 * the shape of the answer, never its words. The functions keep no state between calls.
 */
#include "Intelligence/SmartTextService.h"

#include "Core/DateText.h"
#include "VisionTypes/UnicodeText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

TESSALY_LOGGING_CATEGORY(lcIntelligence, "intelligence")

namespace tessaly::SmartTextService {

namespace {

const QString fenceMark = QStringLiteral("```");

// Spaces and tabs only: a fence line may carry trailing blanks but never a line break.
QStringView trimmedBlanks(QStringView line)
{
    // The space category also takes in the no-break space and other Unicode spaces, but no
    // carriage return or line feed.
    const auto isBlank
        = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

} // namespace

int modelContextSize(const LanguageModel &model)
{
    return model.contextSize().value_or(LanguageModel::defaultContextSize);
}

// What the context leaves after the fixed text and the reserve, held between 0 and `cap`. Each
// character of the fixed prompt is charged as one unit of context. When the fixed text and reserve
// alone fill the context, the inner maximum gives 0 instead of a negative length.
int promptBudget(int contextSize, const QString &fixedPrompt, int cap)
{
    const qsizetype fixed = unicode::graphemeCount(fixedPrompt);
    return int(std::min<qsizetype>(cap, std::max<qsizetype>(0, contextSize - fixed - promptReserve)));
}

// Cuts between grapheme clusters, so an emoji or a letter with a combining accent is kept whole or
// left out.
QString prefixCharacters(const QString &text, qsizetype count)
{
    return unicode::graphemePrefix(text, count).toString();
}

// Acts only on text that begins with a fence, so callers trim first; a fence further inside is
// left alone.
QString stripCodeFence(const QString &text)
{
    if (!text.startsWith(fenceMark))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    // The whole line goes, and with it a language tag such as "json" after the marks.
    if (!lines.isEmpty() && lines.first().startsWith(fenceMark))
        lines.removeFirst();
    // Searching from the end finds the last closing fence, so fences nested in the content
    // survive. Anything after the closing one is dropped; if there is none, as in an answer cut
    // short, all remaining lines stay.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (trimmedBlanks(lines[i]) == fenceMark) {
            lines = lines.first(i);
            break;
        }
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

// Expects trimmed text, since a single blank before the brace makes it count as something other
// than an object.
JSONEnvelopeResult unwrapJSONEnvelope(const QString &text)
{
    if (!text.startsWith(QLatin1Char('{')) || !text.endsWith(QLatin1Char('}')))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    // Order is preference: with both "summary" and "text" present, "summary" wins. The first key
    // holding a string ends the search even if that string is empty.
    static const char *const preferredKeys[]
        = { "summary", "text", "description", "content", "result", "response" };
    for (const char *key : preferredKeys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            return { JSONEnvelopeResult::Kind::text, value.toString() };
    }
    // Without a preferred key, a lone non-blank string is taken as the answer: a "title" string
    // beside a number gives the title. With two such strings nothing tells which one is meant, so
    // neither is used.
    QStringList usable;
    for (const QJsonValue &value : object) {
        if (value.isString() && !value.toString().trimmed().isEmpty())
            usable.append(value.toString());
    }
    if (usable.size() == 1)
        return { JSONEnvelopeResult::Kind::text, usable.first() };
    return { JSONEnvelopeResult::Kind::noUsableText, {} };
}

// Only the start is tested, so an answer that mentions a tool further on still passes. The
// prefixes must stay in lower case, as they are compared with lowercased text.
bool looksLikeToolTranscript(const QString &text)
{
    const QString lower = unicode::lowercased(text);
    static const char *const prefixes[] = { "call tool:", "tool results:", "tool_response", "tool:" };
    return std::any_of(std::begin(prefixes), std::end(prefixes),
        [&](const char *prefix) { return lower.startsWith(QLatin1String(prefix)); });
}

// A fenced answer of 120 characters over several lines is described as "len=120 fenced multiline".
QString responseShape(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("empty");
    QString shape = QStringLiteral("len=%1").arg(unicode::graphemeCount(text));
    if (text.contains(fenceMark))
        shape += QStringLiteral(" fenced");
    if (text.contains(QLatin1Char('{')))
        shape += QStringLiteral(" braces");
    if (text.contains(QLatin1Char('\n')))
        shape += QStringLiteral(" multiline");
    return shape;
}

std::optional<QString> cleanResponseText(const QString &answer, const QString &operation)
{
    const QString trimmed = answer.trimmed();
    if (trimmed.isEmpty()) {
        qCCritical(lcIntelligence).noquote().nospace()
            << operation << ": blank response — " << responseShape(trimmed);
        return std::nullopt;
    }
    const QString unfenced = stripCodeFence(trimmed);
    if (unfenced.isEmpty()) {
        // Describes the text from before the fence was removed, because what is left has no shape
        // to report.
        qCCritical(lcIntelligence).noquote().nospace()
            << operation << ": code fence held no text — " << responseShape(trimmed);
        return std::nullopt;
    }
    const JSONEnvelopeResult envelope = unwrapJSONEnvelope(unfenced);
    switch (envelope.kind) {
    case JSONEnvelopeResult::Kind::notJSON:
        // Tested only on text that is no JSON object; text taken out of an envelope is not checked
        // for transcripts.
        if (looksLikeToolTranscript(unfenced)) {
            qCCritical(lcIntelligence).noquote().nospace()
                << operation << ": tool-call transcript rather than an answer — " << responseShape(unfenced);
            return std::nullopt;
        }
        return unfenced;
    case JSONEnvelopeResult::Kind::text:
        // A blank string in the envelope falls through to the shared log line below, like an
        // envelope without any usable string.
        if (const QString text = envelope.text.trimmed(); !text.isEmpty())
            return text;
        break;
    case JSONEnvelopeResult::Kind::noUsableText:
        break;
    }
    qCCritical(lcIntelligence).noquote().nospace()
        << operation << ": JSON envelope carried no usable text — " << responseShape(unfenced);
    return std::nullopt;
}

// Duplicates are compared after trimming and lowercasing, and the first occurrence keeps its
// place, so the model's order survives.
std::vector<QString> normalizedTopics(const std::vector<QString> &topics)
{
    std::vector<QString> kept;
    for (const QString &topic : topics) {
        const QString normal = unicode::lowercased(topic.trimmed());
        if (!normal.isEmpty() && std::find(kept.begin(), kept.end(), normal) == kept.end())
            kept.push_back(normal);
    }
    return kept;
}

// "Flight to Zürich, 2024!" becomes "flight_to_z_rich_2024": every run of other characters turns
// into one underscore.
std::optional<QString> sanitizeSlug(const QString &text)
{
    constexpr qsizetype maximumLength = 40;
    const QString lower = unicode::lowercased(text);
    QString slug;
    bool lastWasSeparator = false;
    for (QStringView character : unicode::graphemeClusters(lower)) {
        // A whole character must be one ASCII letter or digit: "é" as e + accent is not "e".
        const bool plain = character.size() == 1
            && ((character[0] >= QLatin1Char('a') && character[0] <= QLatin1Char('z'))
                || (character[0] >= QLatin1Char('0') && character[0] <= QLatin1Char('9')));
        if (plain) {
            slug.append(character);
            // With the two conditions of the next branch, this flag keeps the slug from starting
            // with an underscore or holding two in a row.
            lastWasSeparator = false;
        } else if (!slug.isEmpty() && !lastWasSeparator) {
            slug.append(QLatin1Char('_'));
            lastWasSeparator = true;
        }
    }
    const auto dropTrailingSeparators = [&] {
        while (slug.endsWith(QLatin1Char('_')))
            slug.chop(1);
    };
    dropTrailingSeparators();
    // Cuts back to the last underscore so that no word is left in part: 45 characters with the
    // last underscore within the first 40 at index 36 end up as 36. A single long word has no
    // underscore and keeps its first 40 characters.
    if (slug.size() > maximumLength) {
        slug.truncate(maximumLength);
        if (const qsizetype lastSeparator = slug.lastIndexOf(QLatin1Char('_')); lastSeparator >= 0)
            slug.truncate(lastSeparator);
        dropTrailingSeparators();
    }
    // "2024" fails for want of a letter and "ab" for its length, while "a_1" passes.
    const bool hasLetter = std::any_of(slug.cbegin(), slug.cend(), [](QChar c) { return c.isLetter(); });
    if (slug.size() <= 2 || !hasLetter)
        return std::nullopt;
    return slug;
}

QString generatedFileName(const QString &slug, const QDateTime &createdAt)
{
    return slug + QLatin1Char('_') + fileNameDateStamp(createdAt) + QStringLiteral(".png");
}

} // namespace tessaly::SmartTextService
