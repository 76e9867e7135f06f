#include "Sync/SyncErrorPredicates.h"
#include "Sync/SyncLogging.h"

#include "Core/Logging.h"
#include "Sync/SyncErrorClassification.h"

#include <QDir>
#include <QFileInfo>

namespace tessaly {

namespace {

} // namespace

bool hasNonRecordKeyedPartialErrors(const CloudError &error)
{
    return partialFailureNeedsItemCheck(error);
}

bool isRecoverableCloudKitError(const SyncError &error)
{
    // One rule for both names. Where the two descriptions differ (a partial failure that
    // carries no per-item errors at all), nothing says which records to resend, so it is not
    // recoverable: the fuller of the two rules.
    return isRetryableSyncError(error);
}

int64_t directorySize(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    int64_t total = 0;
    // QDir::Files without NoSymLinks would follow links and count their targets, and a link
    // could point anywhere. Hidden entries (downloads still under their staging names) are not
    // part of the cache yet.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::System)) {
        if (entry.isFile() && !entry.isSymLink())
            total += entry.size();
    }
    return total;
}

StrandedClassification classifyStrandedNames(const QStringList &names, const QSet<QString> &inFlight,
    const QHash<QString, SyncEngine::StrandedStrike> &strikes, int batchRequestSerial, int strikeLimit,
    const QDateTime &now, std::chrono::milliseconds minimumAge)
{
    StrandedClassification result;
    for (const QString &name : names) {
        if (inFlight.contains(name)) {
            result.reAdd << name;
            continue;
        }
        const auto found = strikes.constFind(name);
        if (found == strikes.constEnd()) {
            result.reAdd << name;
            result.strikes.insert(name, { 1, batchRequestSerial, now });
            continue;
        }
        const SyncEngine::StrandedStrike &strike = *found;
        if (strike.batchRequestSerial == batchRequestSerial) {
            result.reAdd << name;
            result.strikes.insert(name, strike);
            continue;
        }
        const bool oldEnough
            = strike.firstStruckAt.isValid() && strike.firstStruckAt.msecsTo(now) >= minimumAge.count();
        if (strike.count >= strikeLimit && oldEnough) {
            result.fail << name;
            continue;
        }
        result.reAdd << name;
        result.strikes.insert(name, { strike.count + 1, batchRequestSerial, strike.firstStruckAt });
    }
    return result;
}

void traceRecordNames(const QString &label, const QStringList &names)
{
    constexpr qsizetype shown = 20;
    for (qsizetype i = 0; i < std::min(shown, names.size()); ++i)
        qCInfo(lcSync).noquote() << QStringLiteral("[off-by-one] %1: %2").arg(label, names.at(i).left(8));
    if (names.size() > shown)
        qCInfo(lcSync).noquote()
            << QStringLiteral("[off-by-one] %1: +%2 more").arg(label).arg(names.size() - shown);
}

} // namespace tessaly
