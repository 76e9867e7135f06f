/*
 * Hands asset intake and lookup to the record thread as jobs, reading the signed-in user at the
 * moment of the call, so a job still queued when somebody else signs in acts for the user who
 * asked.
 */
#include "Platform/Cloud/ContainerAssetStore.h"

#include "Platform/Cloud/ContainerRecordThread.h"

namespace tessaly {

ContainerAssetStore::ContainerAssetStore(ContainerRecordThread &thread, std::function<QString()> signedInUser)
    : m_thread(thread)
    , m_signedInUser(std::move(signedInUser))
{
}

QCoro::Task<CloudResult<CloudAsset>> ContainerAssetStore::put(QString filePath)
{
    return m_thread.run([user = m_signedInUser(), filePath](
                            ContainerRecordStore &store) { return store.putAsset(user, filePath); });
}

QCoro::Task<CloudResult<CloudAsset>> ContainerAssetStore::open(QByteArray sha256)
{
    return m_thread.run([user = m_signedInUser(), sha256](
                            ContainerRecordStore &store) { return store.openAsset(user, sha256); });
}

} // namespace tessaly
