/*
 * Plays the cloud account from two separate sources: a queue of one-time answers, which account
 * status queries use up first, and a lasting state, which they fall back on and which alone
 * decides whether a user name is given. Delays run on the clock passed in, so the test controls
 * when a delayed answer arrives. Assets are indexed by the SHA-256 of their file's contents.
 */
#include "tests/support/ScriptedCloudService.h"

#include "Core/Sha256.h"

#include <QFileInfo>

#include <coroutine>

namespace tessaly::test {

namespace {

// Suspends for good: an account query whose answer never comes. The frame stays allocated until
// the process ends, as a real query's would.
struct Never {
    bool await_ready() const noexcept { return false; }
    // Drops the handle, so nothing here can resume the coroutine.
    void await_suspend(std::coroutine_handle<>) const noexcept { }
    void await_resume() const noexcept { }
};

} // namespace

ScriptedCloudService::ScriptedCloudService(Clock &clock, QObject *parent)
    : CloudService(parent)
    , m_clock(clock)
    , m_private(clock, CloudDatabaseScope::privateScope)
    , m_shared(clock, CloudDatabaseScope::sharedScope)
{
}

ScriptedCloudService::~ScriptedCloudService() = default;

void ScriptedCloudService::queueAccountAnswer(AccountAnswer answer)
{
    m_answers.push_back(std::move(answer));
}

void ScriptedCloudService::setAccountState(CloudAccountState state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so a directly connected slot that asks for the status again
    // already sees the new state.
    m_state = state;
    Q_EMIT accountChanged();
}

QString ScriptedCloudService::containerIdentifier() const
{
    return QStringLiteral("iCloud.halvrn7.tessaly");
}

QCoro::Task<CloudResult<CloudAccountState>> ScriptedCloudService::accountStatus()
{
    ++m_accountStatusCalls;
    if (m_answers.empty())
        co_return m_state;
    // Copied and popped before the first suspension, so an overlapping call takes the next answer
    // while this one is still waiting.
    const AccountAnswer answer = m_answers.front();
    m_answers.pop_front();
    if (!answer.result)
        co_await Never {};
    if (answer.delay.count() > 0)
        co_await m_clock.sleep(answer.delay);
    // A scripted result leaves m_state as it was: with one failure queued, the first call fails
    // and the second returns m_state.
    co_return *answer.result;
}

QCoro::Task<CloudResult<QString>> ScriptedCloudService::currentUserName()
{
    if (m_state != CloudAccountState::available)
        co_return CloudError::make(CloudErrorCode::notAuthenticated);
    co_return QStringLiteral("scripted-user");
}

QCoro::Task<CloudResult<CloudShareMetadata>> ScriptedCloudService::fetchShareMetadata(QUrl url)
{
    Q_UNUSED(url);
    co_return CloudError::make(CloudErrorCode::unknownItem, QStringLiteral("shares are not scripted"));
}

QCoro::Task<CloudResult<CloudShare>> ScriptedCloudService::acceptShare(CloudShareMetadata metadata)
{
    Q_UNUSED(metadata);
    co_return CloudError::make(CloudErrorCode::unknownItem, QStringLiteral("shares are not scripted"));
}

QCoro::Task<CloudResult<CloudAsset>> ScriptedCloudService::Assets::put(QString filePath)
{
    const Result<QByteArray> digest = Sha256::hashFile(filePath);
    if (!digest)
        co_return CloudError::make(CloudErrorCode::assetFileNotFound);
    CloudAsset asset { filePath, *digest, QFileInfo(filePath).size() };
    // Identical contents share one entry, and the latest path replaces the earlier one. Only the
    // path is kept, so the file has to stay in place for as long as its asset is read.
    m_stored.insert(asset.sha256, asset);
    co_return asset;
}

QCoro::Task<CloudResult<CloudAsset>> ScriptedCloudService::Assets::open(QByteArray sha256)
{
    const auto found = m_stored.constFind(sha256);
    if (found == m_stored.constEnd())
        co_return CloudError::make(CloudErrorCode::assetNotAvailable);
    co_return *found;
}

} // namespace tessaly::test
