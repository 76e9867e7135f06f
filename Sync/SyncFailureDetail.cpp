/*
 * Builds the flat description of a failed sync operation. The SyncError overload picks the path: a
 * cloud error goes to the CloudError overload, a cancellation is described on the spot, and the
 * rest goes to the exception overload. Each path starts from one helper that fills in stage,
 * classification and database, then adds the error's type and domain. The classification is taken
 * as given, and no state is kept between calls.
 */
#include "Sync/SyncFailureDetail.h"

#include "Platform/Cloud/CloudError.h"
#include "Sync/CloudErrorCodeName.h"
#include "Sync/SyncError.h"

#include <QStringList>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>

namespace tessaly {

namespace {

SyncFailureDetail base(QString stage, const SyncErrorCategory::Classification &classification, QString db)
{
    SyncFailureDetail detail;
    detail.stage = std::move(stage);
    detail.category = classification.category;
    detail.recovery = classification.recovery;
    detail.db = std::move(db);
    return detail;
}

// "<code name>:<count>" for every distinct code among the per-item errors of the cloud's own
// domain, ordered by the name; empty when none of them is one.
QString partialCodeSummary(const std::vector<CloudItemError> &items)
{
    // Two items of code A and one of code B give "A:2,B:1"; the sorted map makes the text the same
    // for any item order.
    std::map<QString, int> counts;
    for (const CloudItemError &item : items) {
        if (item.error.domain == cloudErrorDomain())
            ++counts[cloudErrorCodeName(item.error.code)];
    }
    QStringList entries;
    for (const auto &[name, count] : counts)
        entries << name + QLatin1Char(':') + QString::number(count);
    return entries.join(QLatin1Char(','));
}

QString typeName(const std::type_info &type)
{
    int status = 0;
    // The demangler returns memory from malloc, so it is released with free; when it fails, the
    // raw type name is used.
    std::unique_ptr<char, void (*)(void *)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && readable ? readable.get() : type.name());
}

} // namespace

SyncFailureDetail SyncFailureDetail::make(
    const CloudError &error, QString stage, SyncErrorCategory::Classification classification, QString db)
{
    SyncFailureDetail detail = base(std::move(stage), classification, std::move(db));
    // A code from another domain would be misread as a cloud code, so this path leaves all the
    // cloud fields unset.
    if (error.domain != cloudErrorDomain()) {
        detail.errorTypeName = QStringLiteral("CloudError");
        detail.errorDomain = error.domain;
        return detail;
    }
    if (error.underlying)
        detail.underlyingCode = error.underlying->code;
    // The server's own words count only when they say more than the code's generic text.
    if (!error.message.isEmpty() && error.message != cloudErrorCodeName(error.code))
        detail.serverErrorDescription = error.message;
    // An empty text means that no item was in the cloud's domain; an absent value means that there
    // were no items.
    if (!error.partialErrors.empty())
        detail.partialCodes = partialCodeSummary(error.partialErrors);
    detail.ckErrorCode = error.code;
    detail.ckErrorName = cloudErrorCodeName(error.code);
    detail.errorTypeName = QStringLiteral("CKError");
    detail.errorDomain = cloudErrorDomain();
    return detail;
}

SyncFailureDetail SyncFailureDetail::make(const std::exception_ptr &error, QString stage,
    SyncErrorCategory::Classification classification, QString db)
{
    SyncFailureDetail detail = base(std::move(stage), classification, std::move(db));
    QString name = QStringLiteral("unknown");
    // Rethrowing gives access to the object behind the pointer. A null pointer, or a thrown value
    // not derived from std::exception, leaves the name "unknown".
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &thrown) {
        name = typeName(typeid(thrown));
    } catch (...) {
    }
    detail.errorTypeName = name;
    detail.errorDomain = name;
    return detail;
}

SyncFailureDetail SyncFailureDetail::make(
    const SyncError &error, QString stage, SyncErrorCategory::Classification classification, QString db)
{
    // The order matters when several fields are set: cloud wins over cancelled, and cancelled over
    // thrown.
    if (error.cloud)
        return make(*error.cloud, std::move(stage), classification, std::move(db));
    if (error.cancelled) {
        SyncFailureDetail detail = base(std::move(stage), classification, std::move(db));
        detail.errorTypeName = QStringLiteral("CancellationError");
        detail.errorDomain = QStringLiteral("CancellationError");
        return detail;
    }
    return make(error.thrown, std::move(stage), classification, std::move(db));
}

} // namespace tessaly
