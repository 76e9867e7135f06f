#pragma once

#include "Platform/Cloud/CloudService.h"

namespace tessaly::test {

// Test support: a cloud service that passes every call to another one; a test overrides the calls
// it wants to change (a database with faults, an acceptance that never answers).
class ForwardingCloudService : public CloudService {
public:
    explicit ForwardingCloudService(CloudService &inner)
        : m_inner(inner)
    {
    }
    QString containerIdentifier() const override { return m_inner.containerIdentifier(); }
    QCoro::Task<CloudResult<CloudAccountState>> accountStatus() override { return m_inner.accountStatus(); }
    QCoro::Task<CloudResult<QString>> currentUserName() override { return m_inner.currentUserName(); }
    CloudDatabase &privateDatabase() override { return m_inner.privateDatabase(); }
    CloudDatabase &sharedDatabase() override { return m_inner.sharedDatabase(); }
    CloudAssetStore &assetStore() override { return m_inner.assetStore(); }
    QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl url) override
    {
        return m_inner.fetchShareMetadata(std::move(url));
    }
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata metadata) override
    {
        return m_inner.acceptShare(std::move(metadata));
    }

protected:
    CloudService &m_inner;
};

} // namespace tessaly::test
