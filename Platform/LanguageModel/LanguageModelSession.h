#pragma once

#include "Platform/LanguageModel/LanguageModelRequest.h"
#include "Platform/LanguageModel/LanguageModelResponseStream.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace tessaly {

// A conversation with the model under fixed instructions. It answers one request at a time.
// A session may be made on one thread and used on another, but by one caller at a time.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;

    // Prepares the session for a request that will begin with promptPrefix (absent: no known
    // prefix). Returns at once; never fails.
    virtual void prewarm(const std::optional<QString> &promptPrefix) = 0;
    // The structured answer: an object holding the schema's one property. Throws
    // LanguageModelError or CancellationError.
    virtual QCoro::Task<QJsonObject> respond(LanguageModelRequest request) = 0;
    // The same answer as a stream of partial snapshots.
    virtual std::unique_ptr<LanguageModelResponseStream> streamResponse(LanguageModelRequest request) = 0;
};

} // namespace tessaly
