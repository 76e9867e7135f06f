/*
 * Translates between the program's requests and the chat-completions JSON, without any network
 * access or state kept between calls. Going out, requestBody() combines instructions, prompt,
 * optional image and schema. Coming back, a whole answer passes through answerContent() and then
 * contentObject(), while a streamed one passes event by event through streamEvent(), its collected
 * text being read by partialObject() on the way and by contentObject() at the end. Failures become
 * errors whose kind callers can act on and whose cause carries a domain and a code.
 */
#include "Platform/LanguageModel/LocalServerProtocol.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

namespace tessaly::LocalServerProtocol {

namespace {

const QString fenceMark = QStringLiteral("```");
const QString domain = QStringLiteral("tessaly.languageModel.server");

// Describes an object with exactly one required property and no others. A list property limited to
// 5 entries becomes an array of strings with maxItems 5; without a limit maxItems is left out.
QJsonObject schemaObject(const GenerationSchema &schema)
{
    QJsonObject property { { "description", schema.propertyDescription } };
    if (schema.kind == GenerationSchema::PropertyKind::text) {
        property.insert("type", "string");
    } else {
        property.insert("type", "array");
        property.insert("items", QJsonObject { { "type", "string" } });
        if (schema.maximumCount)
            property.insert("maxItems", *schema.maximumCount);
    }
    return { { "type", "object" }, { "properties", QJsonObject { { schema.propertyName, property } } },
        { "required", QJsonArray { schema.propertyName } }, { "additionalProperties", false } };
}

// The schema told in words as well, for servers that ignore the response format.
QString schemaInstruction(const GenerationSchema &schema)
{
    const QString kind = schema.kind == GenerationSchema::PropertyKind::text
        ? QStringLiteral("a string")
        : QStringLiteral("an array of strings");
    // The three values go in with a single arg() call, so a percent sign followed by a digit in
    // the description is not taken for a placeholder.
    return QStringLiteral("Answer with only a JSON object with one key, \"%1\": %2 — %3")
        .arg(schema.propertyName, kind, schema.propertyDescription);
}

// The image travels inside the JSON itself as lossless PNG. Base64 turns 3 bytes into 4
// characters, so the body grows by a third more than the PNG's size.
QString imageDataUrl(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A fenced answer without its fence lines.
QString unfenced(const QString &text)
{
    QString trimmed = text.trimmed();
    // Only a fence at the very start counts; a text that has one further down comes back whole,
    // just trimmed.
    if (!trimmed.startsWith(fenceMark))
        return trimmed;
    // The first line goes with its language tag, if it has one. While a stream has delivered no
    // more than that line the result is empty, so partialObject() reports nothing yet.
    const qsizetype firstBreak = trimmed.indexOf(QLatin1Char('\n'));
    trimmed = firstBreak < 0 ? QString() : trimmed.mid(firstBreak + 1);
    // A streamed answer may not have its closing fence yet; then everything after the first line
    // is kept.
    if (const qsizetype closing = trimmed.lastIndexOf(fenceMark); closing >= 0)
        trimmed.truncate(closing);
    return trimmed.trimmed();
}

// Codes in this domain: 1 for an answer or event that cannot be read, 2 for the content filter, 3
// for the timeout.
LanguageModelError errorWith(LanguageModelError::Kind kind, const QString &message, int code)
{
    return LanguageModelError(kind, message, { { domain, code } });
}

} // namespace

QByteArray requestBody(const QString &modelName, const LanguageModelSessionOptions &options,
    const LanguageModelRequest &request, bool stream)
{
    QJsonArray messages;
    // Instructions given by the caller win over the use case's default; with neither, no system
    // message is sent.
    std::optional<QString> system = options.instructions;
    // The topic-picking use case is a tuned model elsewhere; a general model needs to be told.
    if (!system && options.useCase == LanguageModelUseCase::contentTagging)
        system = QStringLiteral("List the most important topics of the user's text.");
    if (system)
        messages.append(QJsonObject { { "role", "system" }, { "content", *system } });
    const QString text = request.prompt + QStringLiteral("\n\n") + schemaInstruction(request.schema);
    // With an image the content is an array of typed parts; without one it stays a plain string,
    // the simpler form of the format.
    if (request.image) {
        const QJsonArray parts { QJsonObject { { "type", "text" }, { "text", text } },
            QJsonObject { { "type", "image_url" },
                { "image_url", QJsonObject { { "url", imageDataUrl(*request.image) } } } } };
        messages.append(QJsonObject { { "role", "user" }, { "content", parts } });
    } else {
        messages.append(QJsonObject { { "role", "user" }, { "content", text } });
    }
    const QJsonObject format { { "type", "json_schema" },
        { "json_schema",
            QJsonObject { { "name", request.schema.typeName }, { "strict", true },
                { "schema", schemaObject(request.schema) } } } };
    const QJsonObject body { { "model", modelName }, { "messages", messages }, { "stream", stream },
        { "response_format", format } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Decides by the first character after any fence is removed. An opening brace commits to JSON, so
// a cut or broken object is a parse failure even for a text property. Other text is accepted for a
// text property and fails for a list. The errors carry the content as it came, fence included.
QJsonObject contentObject(const QString &content, const GenerationSchema &schema)
{
    const QString text = unfenced(content);
    if (text.startsWith(QLatin1Char('{'))) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            return document.object();
        throw LanguageModelError::parsing(content, error.errorString());
    }
    if (schema.kind == GenerationSchema::PropertyKind::text)
        return { { schema.propertyName, content.trimmed() } };
    throw LanguageModelError::parsing(content, std::nullopt);
}

// Scans by hand because a JSON parser rejects an object that is cut off. From an object whose
// summary value has so far arrived as Hel, it returns summary with Hel. List properties give an
// empty object, so they have no snapshots before the end.
QJsonObject partialObject(const QString &content, const GenerationSchema &schema)
{
    if (schema.kind != GenerationSchema::PropertyKind::text)
        return {};
    const QString text = unfenced(content);
    // No brace means the model answers in plain text, which is then itself the value so far.
    if (!text.startsWith(QLatin1Char('{')))
        return text.isEmpty() ? QJsonObject() : QJsonObject { { schema.propertyName, text } };
    // The value of "property": "... so far, decoded up to the last complete character.
    const QString key = QLatin1Char('"') + schema.propertyName + QLatin1Char('"');
    qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    at += key.size();
    while (at < text.size() && text[at].isSpace())
        ++at;
    // The text may end right after the key or the colon; the value has not begun, so there is
    // nothing to show.
    if (at >= text.size() || text[at] != QLatin1Char(':'))
        return {};
    ++at;
    while (at < text.size() && text[at].isSpace())
        ++at;
    if (at >= text.size() || text[at] != QLatin1Char('"'))
        return {};
    QString value;
    for (++at; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == QLatin1Char('"'))
            break;
        if (c != QLatin1Char('\\')) {
            value.append(c);
            continue;
        }
        // The character that gives the backslash its meaning has not arrived; the value stops
        // before it rather than showing a stray backslash.
        if (at + 1 >= text.size())
            break;
        const QChar escaped = text[++at];
        switch (escaped.unicode()) {
        case 'n': value.append(QLatin1Char('\n')); break;
        case 't': value.append(QLatin1Char('\t')); break;
        case 'r': value.append(QLatin1Char('\r')); break;
        case 'b': value.append(QLatin1Char('\b')); break;
        case 'f': value.append(QLatin1Char('\f')); break;
        case 'u': {
            // The four digits sit at at + 1 to at + 4. With the u at index 10 they end at 14, so a
            // text of 14 characters or fewer is still missing some, and the value so far is
            // returned.
            if (at + 4 >= text.size())
                return { { schema.propertyName, value } };
            bool ok = false;
            const ushort code = text.mid(at + 1, 4).toUShort(&ok, 16);
            // Appends one UTF-16 unit. A character outside the basic plane comes as two such
            // escapes, and their units join into it in the string.
            if (ok)
                value.append(QChar(code));
            // Stops on the last digit; the loop's own increment then moves past it.
            at += 4;
            break;
        }
        // Quote, backslash and slash stand for themselves after a backslash.
        default: value.append(escaped); break;
        }
    }
    // Reached at the closing quote as well as at the end of the text. A value that has just opened
    // gives the property with an empty string, which is not an empty object.
    return { { schema.propertyName, value } };
}

QString answerContent(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Qt answers lookups in missing or mistyped JSON with empty values, so a body that is not JSON
    // at all passes through here and is caught by the isString() check.
    const QJsonObject choice = document.object().value("choices").toArray().at(0).toObject();
    const QJsonValue content = choice.value("message").toObject().value("content");
    // Tested before the content, since a filtered answer may come without any text and would
    // otherwise be reported as malformed.
    if (choice.value("finish_reason").toString() == QLatin1String("content_filter"))
        throw errorWith(LanguageModelError::Kind::guardrailViolation,
            QStringLiteral("the server's content filter refused the answer"), 2);
    if (!content.isString())
        throw errorWith(LanguageModelError::Kind::failed,
            QStringLiteral("the server's answer is not a chat completion"), 1);
    return content.toString();
}

StreamEvent streamEvent(const QByteArray &data)
{
    StreamEvent event;
    const QByteArray payload = data.trimmed();
    // The end marker is not JSON, so it has to be recognised before parsing.
    if (payload == "[DONE]") {
        event.done = true;
        return event;
    }
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject()) {
        event.error = errorWith(LanguageModelError::Kind::failed,
            QStringLiteral("the server sent a stream event that is not JSON"), 1);
        return event;
    }
    const QJsonObject object = document.object();
    if (object.contains("error")) {
        // The HTTP status was already sent when the stream began, so 500 stands in for it. The
        // reason is still read: one that speaks of an exceeded context gives the context-window
        // kind.
        event.error = httpError(500, payload);
        return event;
    }
    const QJsonObject choice = object.value("choices").toArray().at(0).toObject();
    // Events without text, such as one that names only the role, give an empty delta and no error.
    event.delta = choice.value("delta").toObject().value("content").toString();
    if (choice.value("finish_reason").toString() == QLatin1String("content_filter"))
        event.error = errorWith(LanguageModelError::Kind::guardrailViolation,
            QStringLiteral("the server's content filter refused the answer"), 2);
    return event;
}

LanguageModelError httpError(int status, const QByteArray &body)
{
    using Kind = LanguageModelError::Kind;
    // Servers put their reason in {"error": {"message", "type", "code"}} or {"error": "..."}.
    const QJsonValue error = QJsonDocument::fromJson(body).object().value("error");
    // Message, type and code are joined so that the keyword tests below find a hint in any of
    // them. The code may be a number or a string; toVariant() handles both.
    QString reason = error.isString() ? error.toString()
                                      : error.toObject().value("message").toString() + QLatin1Char(' ')
            + error.toObject().value("type").toString() + QLatin1Char(' ')
            + error.toObject().value("code").toVariant().toString();
    // Absent fields leave just the separating spaces; trimming makes the reason empty, and the
    // message then ends after the status.
    reason = reason.trimmed();
    const QString lower = reason.toLower();
    // The reason goes in last, so a percent sign in the server's text is not replaced.
    const QString message = QStringLiteral("the language-model server answered HTTP %1%2")
                                .arg(status)
                                .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    const std::vector<LanguageModelError::Cause> causes { { QStringLiteral("tessaly.languageModel.http"), status } };
    // The reason's words are tested before the status, which is often too general. A 400 saying
    // "maximum context length is 4096 tokens" matches "context" and "length" and is told apart
    // from other bad requests.
    if (lower.contains(QLatin1String("context"))
        && (lower.contains(QLatin1String("length")) || lower.contains(QLatin1String("exceed"))
            || lower.contains(QLatin1String("window"))))
        return LanguageModelError(Kind::exceededContextWindowSize, message, causes);
    if (lower.contains(QLatin1String("content_filter")) || lower.contains(QLatin1String("content_policy")))
        return LanguageModelError(Kind::guardrailViolation, message, causes);
    if (status == 429)
        return LanguageModelError(Kind::rateLimited, message, causes);
    // A server still loading its model says so with "service unavailable".
    if (status == 503)
        return LanguageModelError(Kind::assetsUnavailable, message, causes);
    // Everything else, including a redirect such as 302, which the transfer does not follow.
    return LanguageModelError(Kind::failed, message, causes);
}

// The network code stays in the cause, so callers can tell failures apart without reading the
// description.
LanguageModelError transportError(int networkError, const QString &description)
{
    return LanguageModelError(LanguageModelError::Kind::failed,
        QStringLiteral("the language-model server could not be reached: ") + description,
        { { QStringLiteral("tessaly.languageModel.network"), networkError } });
}

LanguageModelError timeoutError()
{
    return errorWith(LanguageModelError::Kind::failed, QStringLiteral("the language-model server timed out"), 3);
}

} // namespace tessaly::LocalServerProtocol
