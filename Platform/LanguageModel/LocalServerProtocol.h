#pragma once

#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/LanguageModel/LanguageModelError.h"
#include "Platform/LanguageModel/LanguageModelRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The chat-completions JSON format spoken by local model servers: the request body, the
// answer's text, server-sent stream events, and the failures mapped onto the error kinds that
// callers tell apart.
namespace tessaly::LocalServerProtocol {

QByteArray requestBody(const QString &modelName, const LanguageModelSessionOptions &options,
    const LanguageModelRequest &request, bool stream);

// The structured answer in the model's text: a JSON object (possibly in a code fence), or, for a
// text property, the plain text as that property. Throws the parse failure otherwise.
QJsonObject contentObject(const QString &content, const GenerationSchema &schema);
// What a partly streamed text already holds of the schema's text property; an empty object
// while it holds nothing yet.
QJsonObject partialObject(const QString &content, const GenerationSchema &schema);

// The message text of a complete (not streamed) answer. Throws LanguageModelError.
QString answerContent(const QByteArray &body);

// One server-sent event of a streamed answer.
struct StreamEvent {
    QString delta;
    bool done = false;
    std::optional<LanguageModelError> error;
};
// Parses the payload of one "data:" line.
StreamEvent streamEvent(const QByteArray &data);

// The error of an HTTP status >= 300 with its body.
LanguageModelError httpError(int status, const QByteArray &body);
// A transport failure (refused, unreachable, TLS, ...), with the reader's error code.
LanguageModelError transportError(int networkError, const QString &description);
LanguageModelError timeoutError();

} // namespace tessaly::LocalServerProtocol
