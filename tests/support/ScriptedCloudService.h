#pragma once

#include "Core/Clock.h"
#include "Platform/Cloud/CloudAssetStore.h"
#include "Platform/Cloud/CloudService.h"
#include "tests/support/MemoryCloudDatabase.h"

#include <QHash>

#include <chrono>
#include <deque>
#include <optional>

namespace tessaly::test {

// A small in-memory cloud service for tests of the code above the cloud layer: an account status
// the test scripts (an answer, a failure, a delay on the test's clock, or no answer at all), a
// signed-in user, two MemoryCloudDatabase instances and an asset store that keeps file paths by
// digest. The conformance suite of the real back-ends holds the cloud's rules; this only stands
// in for them.
//
// Share URLs are not modelled: fetchShareMetadata and acceptShare answer unknownItem.
class ScriptedCloudService final : public CloudService {
public:
    // One scripted answer of accountStatus(): its result after delay; none = never answers.
    struct AccountAnswer {
        std::optional<CloudResult<CloudAccountState>> result
            = CloudResult<CloudAccountState>(CloudAccountState::available);
        std::chrono::milliseconds delay { 0 };
    };

    explicit ScriptedCloudService(Clock &clock, QObject *parent = nullptr);
    ~ScriptedCloudService() override;

    // Answers queued for the next accountStatus() calls, in order; once they are used up, every
    // call answers the current state (setAccountState) at once.
    void queueAccountAnswer(AccountAnswer answer);
    // The signed-in state; a change emits accountChanged().
    void setAccountState(CloudAccountState state);
    int accountStatusCalls() const { return m_accountStatusCalls; }

    QString containerIdentifier() const override;
    QCoro::Task<CloudResult<CloudAccountState>> accountStatus() override;
    QCoro::Task<CloudResult<QString>> currentUserName() override;
    CloudDatabase &privateDatabase() override { return m_private; }
    CloudDatabase &sharedDatabase() override { return m_shared; }
    CloudAssetStore &assetStore() override { return m_assets; }
    QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl url) override;
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata metadata) override;

    MemoryCloudDatabase &memoryPrivateDatabase() { return m_private; }
    MemoryCloudDatabase &memorySharedDatabase() { return m_shared; }

private:
    class Assets final : public CloudAssetStore {
    public:
        QCoro::Task<CloudResult<CloudAsset>> put(QString filePath) override;
        QCoro::Task<CloudResult<CloudAsset>> open(QByteArray sha256) override;

    private:
        QHash<QByteArray, CloudAsset> m_stored;
    };

    Clock &m_clock;
    CloudAccountState m_state = CloudAccountState::available;
    std::deque<AccountAnswer> m_answers;
    int m_accountStatusCalls = 0;
    MemoryCloudDatabase m_private;
    MemoryCloudDatabase m_shared;
    Assets m_assets;
};

} // namespace tessaly::test
