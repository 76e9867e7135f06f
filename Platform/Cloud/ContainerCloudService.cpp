/*
 * Ties one container folder to the cloud interface: it owns the record thread and the two
 * databases and the asset store that send work to it, and keeps the signed-in user they ask for.
 * Requests go out as jobs carrying the user of that moment. Changes come back the other way: a
 * notice from the container starts a read of the change log on the record thread, and each scope
 * found there is signalled. A repeating timer sweeps unused asset files. Signing in is the
 * exception, going through the container's own database access instead of the record thread.
 */
#include "Platform/Cloud/ContainerCloudService.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerAccounts.h"
#include "Platform/Cloud/ContainerAssetStore.h"
#include "Platform/Cloud/ContainerCloudDatabase.h"
#include "Platform/Cloud/ContainerRecordThread.h"
#include "Platform/Cloud/ContainerShares.h"

#include <QPointer>

namespace tessaly {

ContainerCloudService::ContainerCloudService(
    CloudContainer &container, Clock &clock, ContainerLimits limits, QObject *parent)
    : CloudService(parent)
    , m_container(container)
    , m_clock(clock)
    , m_limits(limits)
{
    CloudContainer *notified = &container;
    // Made before the databases and the asset store, which keep a reference to it.
    m_thread = std::make_unique<ContainerRecordThread>(container.folder(), container.databasePath(),
        container.writerId(), clock, limits, [notified] { notified->noteLocalChange(); });
    // Asked anew at each call, so a switch of user needs no new database objects. With nobody
    // signed in it yields an empty name.
    const auto user = [this] { return this->user(); };
    m_private = std::make_unique<ContainerCloudDatabase>(CloudDatabaseScope::privateScope, *m_thread, user);
    m_shared = std::make_unique<ContainerCloudDatabase>(CloudDatabaseScope::sharedScope, *m_thread, user);
    m_assets = std::make_unique<ContainerAssetStore>(*m_thread, user);
    // What was written before we came is not news; the first read of the log starts from here.
    [[maybe_unused]] auto start = m_thread->run([this](ContainerRecordStore &store) -> CloudResult<void> {
        // Runs as a job because m_lastSeenSeq is touched only on the record thread, which is why
        // it needs no lock.
        m_lastSeenSeq = store.lastSequence();
        return {};
    });
    connect(&container, &CloudContainer::changeNoticed, this, [this] { lookForRemoteChanges(); });
    scheduleSweep();
}

ContainerCloudService::~ContainerCloudService()
{
    // The record thread drains before the databases that hand it work go.
    m_thread.reset();
}

// Translates the container's own error codes into cloud errors and keeps the message. Codes not
// listed become badContainer, the same as an unsuitable file system, so only the message tells
// those apart.
CloudResult<std::unique_ptr<CloudContainer>> ContainerCloudService::openContainer(const QString &folder)
{
    auto opened = CloudContainer::open(folder);
    if (opened)
        return std::move(opened).value();
    const Error &failure = opened.error();
    switch (failure.code) {
    case CloudContainer::kNewerVersionError:
        return CloudError::make(CloudErrorCode::incompatibleVersion, failure.message);
    case CloudContainer::kDamagedDatabaseError:
        return CloudError::make(CloudErrorCode::badDatabase, failure.message);
    case CloudContainer::kUnsafeFileSystemError:
        return CloudError::make(CloudErrorCode::badContainer, failure.message);
    default:
        return CloudError::make(CloudErrorCode::badContainer, failure.message);
    }
}

QString ContainerCloudService::containerIdentifier() const
{
    return QStringLiteral("iCloud.halvrn7.tessaly");
}

QCoro::Task<CloudResult<CloudAccountState>> ContainerCloudService::accountStatus()
{
    // Answered from m_user alone, without a trip to the record thread.
    co_return m_user ? CloudAccountState::available : CloudAccountState::noAccount;
}

QCoro::Task<CloudResult<QString>> ContainerCloudService::currentUserName()
{
    if (!m_user)
        co_return CloudError::make(CloudErrorCode::notAuthenticated, QStringLiteral("nobody is signed in"));
    // A copy: QCoro moves from whatever lvalue a co_return of another type names.
    co_return CloudResult<QString>(*m_user);
}

CloudDatabase &ContainerCloudService::privateDatabase()
{
    return *m_private;
}

CloudDatabase &ContainerCloudService::sharedDatabase()
{
    return *m_shared;
}

CloudAssetStore &ContainerCloudService::assetStore()
{
    return *m_assets;
}

QCoro::Task<CloudResult<CloudShareMetadata>> ContainerCloudService::fetchShareMetadata(QUrl url)
{
    return m_thread->run([user = user(), url](ContainerRecordStore &store) {
        return ContainerShares::fetchShareMetadata(store.connection(), user, url);
    });
}

QCoro::Task<CloudResult<CloudShare>> ContainerCloudService::acceptShare(CloudShareMetadata metadata)
{
    return m_thread->run([user = user(), metadata](ContainerRecordStore &store) {
        return store.announced(
            ContainerShares::acceptShare(store.connection(), store.writerId(), user, metadata));
    });
}

void ContainerCloudService::setSignedInUser(std::optional<QString> user)
{
    // An empty name means signed out, so it is folded into none before the comparison: passing ""
    // while nobody is signed in changes nothing and emits nothing.
    if (user && user->isEmpty())
        user.reset();
    if (user == m_user)
        return;
    // Set before the signal, so that slots asking for the user already see the new one.
    m_user = std::move(user);
    Q_EMIT accountChanged();
}

Result<QString> ContainerCloudService::signInAs(const QString &configuredAccount)
{
    // Runs before this call returns, so the caller has the account, or the reason there is none,
    // at once. An empty setting selects the default account; any other name is first made sure of
    // as a user.
    Result<QString> account = m_container.withDatabase([&configuredAccount](sqlite3 *db) -> Result<QString> {
        if (configuredAccount.isEmpty())
            return ContainerAccounts::defaultAccount(db);
        if (auto made = ContainerAccounts::ensureUser(db, configuredAccount); !made)
            return made.error();
        return configuredAccount;
    });
    // A failure signs out whoever was signed in before, rather than leaving the previous user in
    // place under a setting that names another.
    setSignedInUser(account.ok() ? std::optional<QString>(account.value()) : std::nullopt);
    return account;
}

QCoro::Task<CloudResult<void>> ContainerCloudService::compact(int64_t throughSeq)
{
    // The cut depends on neither user nor scope, so going through the private database covers the
    // shared one too.
    return m_private->compact(throughSeq);
}

QCoro::Task<CloudResult<int>> ContainerCloudService::sweepAssets()
{
    return m_thread->run([](ContainerRecordStore &store) -> CloudResult<int> { return store.sweepAssets(); });
}

void ContainerCloudService::scheduleSweep()
{
    // The timer fires once and sets itself again, without waiting for the sweep it started. The
    // first sweep comes one grace period after construction: with a period of an hour, after one
    // hour, then two, and so on.
    m_clock.scheduleAfter(m_limits.assetGracePeriod, this, [this] {
        [[maybe_unused]] auto sweep = sweepAssets();
        scheduleSweep();
    });
}

QCoro::Task<> ContainerCloudService::lookForRemoteChanges()
{
    // The service may be destroyed while the read is awaited; the guarded pointer turns null then,
    // and is checked before any member is used again.
    QPointer<ContainerCloudService> self(this);
    auto read = m_thread->run(
        [this, user = user()](ContainerRecordStore &store) -> CloudResult<ContainerRemoteChanges> {
            // Still negative when the starting position was not recorded: begin at the present end
            // of the log, so that old entries are not reported as news.
            if (m_lastSeenSeq < 0)
                m_lastSeenSeq = store.lastSequence();
            return store.remoteChangesSince(user, m_lastSeenSeq);
        });
    CloudResult<ContainerRemoteChanges> changes = co_await read;
    if (!self || !changes.ok())
        co_return;
    // One signal per scope, however many changes were found in it; listeners fetch the changes
    // themselves.
    for (const CloudDatabaseScope scope : changes->scopes)
        Q_EMIT remoteChangeNoticed(scope);
}

} // namespace tessaly
