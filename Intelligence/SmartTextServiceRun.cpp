// The steps every text operation shares: the availability test and one request through the gate.

#include "Intelligence/SmartTextService.h"

#include "Platform/LanguageModel/LanguageModelError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tessaly::SmartTextService {

namespace {

QString unavailableReasonText(IntelligenceAvailability::UnavailableReason reason)
{
    using Reason = IntelligenceAvailability::UnavailableReason;
    switch (reason) {
    case Reason::deviceNotEligible:
        return QStringLiteral("deviceNotEligible");
    case Reason::appleIntelligenceNotEnabled:
        return QStringLiteral("appleIntelligenceNotEnabled");
    case Reason::modelNotReady:
        break;
    }
    return QStringLiteral("modelNotReady");
}

} // namespace

bool isAvailable(const SmartTextEnvironment &environment)
{
    if (!environment.model->isConfigured())
        return false;
    bool asked = false;
    const IntelligenceAvailability answer
        = environment.availability->availability(*environment.model, *environment.clock, &asked);
    if (asked) {
        if (answer.available) {
            qCInfo(lcIntelligence).noquote() << "isAvailable: re-resolved — available";
        } else {
            qCInfo(lcIntelligence).noquote() << "isAvailable: re-resolved — unavailable ("
                    + unavailableReasonText(answer.reason) + QStringLiteral(")");
        }
    }
    return answer.available;
}

QJsonValue outputProperty(const QJsonObject &content, const GenerationSchema &schema)
{
    const QJsonValue value = content.value(schema.propertyName);
    const auto fail = [&](const QString &why) {
        return LanguageModelError::parsing(
            QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), why);
    };
    if (value.isUndefined())
        throw fail(QStringLiteral("keyNotFound"));
    if (schema.kind == GenerationSchema::PropertyKind::text) {
        if (!value.isString())
            throw fail(QStringLiteral("typeMismatch"));
        return value;
    }
    if (!value.isArray())
        throw fail(QStringLiteral("typeMismatch"));
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            throw fail(QStringLiteral("typeMismatch"));
    }
    return value;
}

QCoro::Task<QJsonValue> runGeneration(SmartTextEnvironment environment, GenerationRun run)
{
    LanguageModelGate::SessionRequest request;
    request.instructions = run.instructions;
    request.model = environment.model;
    request.useCase = run.useCase;
    request.highPriority = run.highPriority;
    request.cancellation = run.cancellation;

    LanguageModelRequest modelRequest;
    modelRequest.prompt = run.prompt;
    if (run.image && environment.model->acceptsImages())
        modelRequest.image = run.image;
    modelRequest.schema = run.schema;

    std::function<QCoro::Task<QJsonValue>(LanguageModelSession &)> operation
        = [modelRequest](LanguageModelSession &session) -> QCoro::Task<QJsonValue> {
        auto answer = session.respond(modelRequest);
        const QJsonObject content = co_await std::move(answer);
        co_return outputProperty(content, modelRequest.schema);
    };
    auto task = environment.gate->withSession<QJsonValue>(std::move(request), std::move(operation));
    co_return co_await std::move(task);
}

QCoro::Task<GenerationResult> generate(SmartTextEnvironment environment, GenerationRun run, QString operation)
{
    GenerationResult result;
    try {
        auto task = runGeneration(environment, std::move(run));
        result.value = co_await std::move(task);
    } catch (...) {
        result.error = std::current_exception();
    }
    if (result.error)
        logGenerationFailure(result.error, operation);
    co_return result;
}

} // namespace tessaly::SmartTextService
