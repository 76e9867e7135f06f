#pragma once

#include "Platform/Cloud/CloudAssetStore.h"

namespace tessaly {

class PostgresWorker;

// The server back-end's assets: content-addressed chunks per owner on the server, handed out as
// read-only local copies. The work runs on the back-end's own thread.
class PostgresAssetStore final : public CloudAssetStore {
public:
    explicit PostgresAssetStore(PostgresWorker &worker);

    QCoro::Task<CloudResult<CloudAsset>> put(QString filePath) override;
    QCoro::Task<CloudResult<CloudAsset>> open(QByteArray sha256) override;

private:
    PostgresWorker &m_worker;
};

} // namespace tessaly
