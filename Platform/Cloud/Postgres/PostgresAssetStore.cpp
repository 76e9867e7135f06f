/*
 * Hands each asset call to the worker as a lambda that runs on the PostgresRecordStore it is
 * given, and returns the worker's task to the caller.
 */
#include "Platform/Cloud/Postgres/PostgresAssetStore.h"

#include "Platform/Cloud/Postgres/PostgresRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresWorker.h"

namespace tessaly {

PostgresAssetStore::PostgresAssetStore(PostgresWorker &worker)
    : m_worker(worker)
{
}

QCoro::Task<CloudResult<CloudAsset>> PostgresAssetStore::put(QString filePath)
{
    // Captures the path by value, since the lambda may run after this function has returned.
    return m_worker.run([filePath](PostgresRecordStore &store) { return store.putAsset(filePath); });
}

QCoro::Task<CloudResult<CloudAsset>> PostgresAssetStore::open(QByteArray sha256)
{
    return m_worker.run([sha256](PostgresRecordStore &store) { return store.openAsset(sha256); });
}

} // namespace tessaly
