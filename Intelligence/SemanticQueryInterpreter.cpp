/*
 * Reduces a free-form search request to content words and a time phrase by way of a language
 * model. interpret asks whether the model is available, sends the text from prompt through the
 * gate and hands the answer to parseReply, which passes the two values to cleanTerms and
 * normalizedDatePhrase. The key names, time phrases and term limit are stated in the prompt and
 * applied again to the reply, so both sides have to change together.
 */
#include "Intelligence/SemanticQueryInterpreter.h"

#include "Core/Logging.h"
#include "Intelligence/LanguageModelGate.h"
#include "Intelligence/SmartTextService.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/LanguageModel/LanguageModelError.h"
#include "VisionTypes/UnicodeText.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace tessaly {


namespace {

// cleanTerms looks up single lower-cased words here, so an entry with a capital, a space or
// punctuation would never match.
const QSet<QString> &fillerWords()
{
    static const QSet<QString> words { "screenshot", "screenshots", "screen", "shot", "shots", "picture", "pictures",
        "image", "images", "photo", "photos", "find", "show", "me", "my", "the", "a", "an", "of", "from", "with", "any",
        "all", "some", "please" };
    return words;
}

// The reply property our model layer returns the model's text in.
const GenerationSchema &replySchema()
{
    // The answer is JSON within JSON: the schema's one text property holds the filter object as a
    // string. interpret unwraps the outer object by property name, and parseReply parses the inner
    // one.
    static const GenerationSchema schema { QStringLiteral("SearchFilterReply"), QStringLiteral("reply"),
        QStringLiteral("the JSON object with the keys terms and when, as text"), GenerationSchema::PropertyKind::text,
        std::nullopt };
    return schema;
}

} // namespace

// The prompt lists these phrases and normalizedDatePhrase compares with them exactly, so each must
// be lower-case with single spaces.
const QStringList &SemanticQueryInterpreter::allowedTimePhrases()
{
    static const QStringList phrases { "today", "yesterday", "this week", "last week", "this month", "last month",
        "this year", "last year" };
    return phrases;
}

QString SemanticQueryInterpreter::prompt(const QString &trimmedRequest)
{
    // The cut falls between graphemes, so a letter with its combining marks or a joined emoji is
    // not split.
    const QString request = unicode::graphemePrefix(trimmedRequest, requestLimit).toString();
    const QStringList lines {
        QStringLiteral("You convert a spoken screenshot search request into a structured filter."),
        QString(),
        QStringLiteral("Respond with ONLY a JSON object of exactly two keys:"),
        QStringLiteral("{\"terms\": \"<content words>\", \"when\": \"<time phrase or empty>\"}"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- \"terms\" holds up to %1 lowercase English words describing what the screenshot shows or is "
                       "about \u2014 the topic, document, app subject or person. Drop filler words such as "
                       "\"screenshot\", \"screenshots\", \"picture\", \"show me\", \"find\", \"my\".")
            .arg(termLimit),
        QStringLiteral("- \"when\" must be EXACTLY one of: ") + allowedTimePhrases().join(QStringLiteral(", "))
            + QStringLiteral(", or \"last N days\", \"last N weeks\", \"last N months\", \"last N years\" with N a "
                             "digit count. Use \"\" when the request names no time at all."),
        QStringLiteral("- Interpret vague time references with the closest phrase from that list: an event that just "
                       "happened is \"yesterday\" or \"last week\"; \"recently\" is \"last 7 days\"."),
        QStringLiteral("- Never invent content that is not implied by the request. If there is no topic, use \"\"."),
        QString(),
        QStringLiteral("Request: ") + request,
    };
    return lines.join(u'\n');
}

QString SemanticQueryInterpreter::cleanTerms(const QString &raw)
{
    QString lowered = unicode::lowercased(raw);
    for (QChar &c : lowered) {
        // A character outside the basic plane is stored as two surrogates, and neither half can be
        // classified alone, so both are kept. Other punctuation becomes a space: "The Wi-Fi
        // receipt!" turns into "the wi fi receipt " and ends as "wi fi receipt".
        if (!c.isLetterOrNumber() && !c.isSurrogate())
            c = u' ';
    }
    QStringList kept;
    for (const QString &word : lowered.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (fillerWords().contains(word))
            continue;
        kept << word;
        // Checked after the filler test, so dropped words do not use up the limit.
        if (kept.size() == termLimit)
            break;
    }
    return kept.join(u' ');
}

std::optional<QString> SemanticQueryInterpreter::normalizedDatePhrase(const QString &raw)
{
    // Collapses runs of whitespace and trims the ends, so " Last  Week" compares equal to "last
    // week".
    const QString phrase
        = unicode::lowercased(raw).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
    // A reply may spell out the missing value as a word instead of leaving it empty; both count as
    // no time.
    if (phrase.isEmpty() || phrase == u"null" || phrase == u"none")
        return std::nullopt;
    if (allowedTimePhrases().contains(phrase))
        return phrase;
    // At most three digits, so the conversion below cannot overflow; "last 1000 days" does not
    // match and yields no phrase.
    static const QRegularExpression relative(QStringLiteral("^(?:last|past)\\s+(\\d{1,3})\\s+(day|week|month|year)s?$"));
    const QRegularExpressionMatch match = relative.match(phrase);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int count = match.captured(1).toInt(&ok);
    // "last 0 days" passes the pattern but names no span, so it is refused here.
    if (!ok || count < 1)
        return std::nullopt;
    // Rebuilt from the number, which gives one spelling for all variants: "past 07 day" becomes
    // "last 7 days". The plural is used for 1 as well, and SearchQueryParser accepts "last 1
    // days".
    return QStringLiteral("last %1 %2s").arg(count).arg(match.captured(2));
}

std::optional<SemanticQuery> SemanticQueryInterpreter::parseReply(const QString &reply)
{
    QString text = reply.trimmed();
    if (text.startsWith(QStringLiteral("```")))
        text = SmartTextService::stripCodeFence(text).trimmed();
    // Taking the first opening and the last closing brace drops any prose around the object. Text
    // with two separate objects spans both, fails to parse and gives no interpretation.
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close <= open)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    QString rawTerms;
    const QJsonValue terms = object.value(QStringLiteral("terms"));
    if (terms.isString()) {
        rawTerms = terms.toString();
    } else if (terms.isArray()) {
        // A list of words is accepted in place of one string: ["flight", "booking"] becomes
        // "flight booking". Elements that are not strings are skipped, and any other type leaves
        // the terms empty.
        QStringList parts;
        for (const QJsonValue &element : terms.toArray()) {
            if (element.isString())
                parts << element.toString();
        }
        rawTerms = parts.join(u' ');
    }
    const QJsonValue when = object.value(QStringLiteral("when"));
    SemanticQuery query { cleanTerms(rawTerms), normalizedDatePhrase(when.isString() ? when.toString() : QString()) };
    // One usable half is enough: an unrecognised time phrase loses only the date, and the terms
    // still count.
    if (query.terms.isEmpty() && !query.datePhrase)
        return std::nullopt;
    return query;
}

// The request is taken by value because the coroutine frame must own it across suspensions. The
// model and the gate are only referenced, so the caller keeps both alive until the task ends.
QCoro::Task<std::optional<SemanticQuery>> SemanticQueryInterpreter::interpret(
    QString request, LanguageModel &model, LanguageModelGate &gate, CancellationToken cancellation)
{
    const QString trimmed = request.trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    // Asking may reach a model server: off the caller's thread.
    LanguageModel *asked = &model;
    auto ask = [asked] { return asked->availability().isAvailable(); };
    QFuture<bool> availability = QtConcurrent::run(ask);
    const bool available = co_await availability;
    if (!available)
        co_return std::nullopt;

    LanguageModelGate::SessionRequest session;
    session.model = &model;
    session.cancellation = cancellation;
    LanguageModelRequest generation { prompt(trimmed), std::nullopt, replySchema() };
    // The captures of a coroutine lambda live in the closure, not in the coroutine's frame, so the
    // closure must outlive the task it returns. Keeping it in a named local holds it across the
    // co_await below.
    std::function<QCoro::Task<QString>(LanguageModelSession &)> respond
        = [generation, cancellation](LanguageModelSession &opened) -> QCoro::Task<QString> {
        QCoro::Task<QJsonObject> answering = opened.respond(generation);
        const QJsonObject answer = co_await std::move(answering);
        // A cancellation that arrives while the model is answering takes effect here, before the
        // answer is passed on.
        cancellation.throwIfCancelled();
        // A missing or non-text property gives an empty string, which parseReply turns into no
        // interpretation.
        co_return answer.value(replySchema().propertyName).toString();
    };
    QString reply;
    try {
        QCoro::Task<QString> asking = gate.withSession<QString>(session, respond);
        reply = co_await std::move(asking);
    } catch (const CancellationError &) {
        qCDebug(lcIntelligence) << "interpret: cancelled";
        co_return std::nullopt;
    } catch (const LanguageModelError &error) {
        switch (error.kind()) {
        case LanguageModelError::Kind::guardrailViolation:
            qCDebug(lcIntelligence) << "interpret: guardrail rejection";
            break;
        case LanguageModelError::Kind::unsupportedLanguageOrLocale:
            qCInfo(lcIntelligence) << "interpret: unsupported language or locale — falling back to keyword search";
            break;
        default:
            qCCritical(lcIntelligence).noquote() << QStringLiteral("interpret: %1").arg(error.message());
            break;
        }
        co_return std::nullopt;
    } catch (const std::exception &error) {
        qCCritical(lcIntelligence).noquote() << QStringLiteral("interpret: %1").arg(QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    co_return parseReply(reply);
}

} // namespace tessaly
