#include "Sync/SyncUploadEligibility.h"

namespace tessaly {

// [placeholder] bodies until upload eligibility is built.

void logRecordNameSample(const QString &, const QStringList &) { }

QCoro::Task<QSet<QString>> staleRecordNames(QStringList, std::shared_ptr<AppDatabase>)
{
    co_return QSet<QString>();
}

} // namespace tessaly
