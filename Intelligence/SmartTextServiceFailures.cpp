#include "Intelligence/SmartTextService.h"

#include "Core/CancellationToken.h"
#include "Platform/LanguageModel/LanguageModelError.h"

#include <QStringList>

namespace tessaly::SmartTextService {

namespace {

template<class Visitor>
auto visitError(const std::exception_ptr &error, Visitor visitor)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &cancellation) {
        return visitor(&cancellation, nullptr, nullptr);
    } catch (const LanguageModelError &modelError) {
        return visitor(nullptr, &modelError, nullptr);
    } catch (const std::exception &other) {
        return visitor(nullptr, nullptr, &other);
    } catch (...) {
        return visitor(nullptr, nullptr, nullptr);
    }
}

} // namespace

GenerationFailureLog generationFailureLog(const std::exception_ptr &error, const QString &operation)
{
    using Kind = LanguageModelError::Kind;
    return visitError(error,
        [&](const CancellationError *cancellation, const LanguageModelError *modelError,
            const std::exception *) -> GenerationFailureLog {
            if (cancellation)
                return { QtDebugMsg, operation + QStringLiteral(": cancelled") };
            if (modelError) {
                switch (modelError->kind()) {
                case Kind::parsingFailed: {
                    const QString raw = modelError->rawContent();
                    const QString detail = raw.isEmpty()
                        ? modelError->message()
                        : modelError->underlyingError().value_or(QStringLiteral("nil"));
                    return { QtCriticalMsg,
                        QStringLiteral("%1: model response did not parse — %2 (%3)")
                            .arg(operation, responseShape(raw), detail) };
                }
                case Kind::guardrailViolation:
                    return { QtDebugMsg, operation + QStringLiteral(": guardrail rejection") };
                case Kind::unsupportedLanguageOrLocale:
                    return { QtInfoMsg,
                        operation + QStringLiteral(": unsupported language or locale — falling back") };
                case Kind::exceededContextWindowSize:
                    return { QtCriticalMsg,
                        operation
                            + QStringLiteral(
                                ": context window exceeded — consider reducing the content cap") };
                default:
                    break;
                }
            }
            return { QtCriticalMsg,
                QStringLiteral("%1: generation failed — %2").arg(operation, errorChainDescription(error)) };
        });
}

void logGenerationFailure(const std::exception_ptr &error, const QString &operation)
{
    const GenerationFailureLog log = generationFailureLog(error, operation);
    switch (log.level) {
    case QtDebugMsg:
        qCDebug(lcIntelligence).noquote() << log.message;
        break;
    case QtInfoMsg:
        qCInfo(lcIntelligence).noquote() << log.message;
        break;
    default:
        qCCritical(lcIntelligence).noquote() << log.message;
        break;
    }
}

bool isRetryableGenerationError(const std::exception_ptr &error)
{
    using Kind = LanguageModelError::Kind;
    return visitError(error,
        [](const CancellationError *cancellation, const LanguageModelError *modelError,
            const std::exception *) {
            if (cancellation)
                return true;
            return modelError
                && (modelError->kind() == Kind::rateLimited || modelError->kind() == Kind::assetsUnavailable
                    || modelError->kind() == Kind::concurrentRequests);
        });
}

QString errorChainDescription(const std::exception_ptr &error)
{
    constexpr qsizetype maximumLinks = 5;
    return visitError(
        error, [](const CancellationError *, const LanguageModelError *modelError, const std::exception *) {
            if (!modelError || modelError->causes().empty())
                return QStringLiteral("tessaly.error#0");
            QStringList links;
            for (const LanguageModelError::Cause &cause : modelError->causes()) {
                if (links.size() == maximumLinks)
                    break;
                links.append(QStringLiteral("%1#%2").arg(cause.domain).arg(cause.code));
            }
            return links.join(QStringLiteral(" < "));
        });
}

} // namespace tessaly::SmartTextService
