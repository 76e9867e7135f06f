#include "Platform/Cloud/CloudError.h"

#include "Platform/Cloud/CloudRecord.h"

namespace tessaly {

CloudError CloudError::make(CloudErrorCode code, QString message)
{
    CloudError error;
    error.code = int(code);
    error.message = std::move(message);
    return error;
}

CloudError CloudError::transport(QString domain, int code, QString message)
{
    CloudError error;
    error.domain = std::move(domain);
    error.code = code;
    error.message = std::move(message);
    return error;
}

std::optional<CloudErrorCode> CloudError::cloudCode() const
{
    if (domain != cloudErrorDomain() || code < int(CloudErrorCode::internalError)
        || code > int(CloudErrorCode::accountTemporarilyUnavailable))
        return std::nullopt;
    return CloudErrorCode(code);
}

const CloudError *CloudError::errorFor(const CloudRecordID &record) const
{
    for (const CloudItemError &item : partialErrors) {
        if (const auto *id = std::get_if<CloudRecordID>(&item.item); id && *id == record)
            return &item.error;
    }
    return nullptr;
}

const CloudError *CloudError::errorFor(const CloudZoneID &zone) const
{
    for (const CloudItemError &item : partialErrors) {
        if (const auto *id = std::get_if<CloudZoneID>(&item.item); id && *id == zone)
            return &item.error;
    }
    return nullptr;
}

QString CloudError::description() const
{
    QString text = QStringLiteral("%1 %2").arg(domain).arg(code);
    if (!message.isEmpty())
        text += QStringLiteral(": ") + message;
    if (underlying)
        text += QStringLiteral(" (underlying %1 %2)").arg(underlying->domain).arg(underlying->code);
    if (retryAfterSeconds)
        text += QStringLiteral(" (retry after %1 s)").arg(*retryAfterSeconds);
    return text;
}

} // namespace tessaly
