#pragma once

#include "Platform/Cloud/CloudAssetStore.h"

#include <functional>

namespace tessaly {

class ContainerRecordThread;

// The embedded container's asset store for whoever is signed in: files under assets/ of the
// container folder, listed per owner in the assets table, so that a user opens only digests
// they stored. The copying runs on the container's record thread.
class ContainerAssetStore final : public CloudAssetStore {
public:
    ContainerAssetStore(ContainerRecordThread &thread, std::function<QString()> signedInUser);

    QCoro::Task<CloudResult<CloudAsset>> put(QString filePath) override;
    QCoro::Task<CloudResult<CloudAsset>> open(QByteArray sha256) override;

private:
    ContainerRecordThread &m_thread;
    std::function<QString()> m_signedInUser;
};

} // namespace tessaly
