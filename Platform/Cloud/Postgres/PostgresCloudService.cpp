#include "Platform/Cloud/Postgres/PostgresCloudService.h"

#include "Platform/Cloud/ContainerShares.h"
#include "Platform/Cloud/Postgres/PostgresAssetStore.h"
#include "Platform/Cloud/Postgres/PostgresCloudDatabase.h"
#include "Platform/Cloud/Postgres/PostgresKeyring.h"
#include "Platform/Cloud/Postgres/PostgresPushListener.h"
#include "Platform/Cloud/Postgres/PostgresRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresWorker.h"

#include <QUuid>

namespace tessaly {

namespace {

// How long a connection waits for the keyring, which may be showing its unlock prompt.
constexpr std::chrono::seconds kKeyringWait { 30 };

} // namespace

PostgresCloudService::PostgresCloudService(
    PostgresSettings settings, Clock &clock, QString assetCache, ContainerLimits limits, QObject *parent)
    : CloudService(parent)
{
    // Each instance tells its own writes apart in the change log by this.
    const QString writer = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Asked only when the server wants a password that libpq's passfile does not hold.
    PostgresPasswordSource password = [key = PostgresKeyring::keyFor(settings), stopping = m_stopping] {
        return PostgresKeyring::readPassword(key, kKeyringWait, stopping.get());
    };
    m_worker = std::make_unique<PostgresWorker>(
        settings, password, m_stopping, writer, std::move(assetCache), clock, limits);
    m_private = std::make_unique<PostgresCloudDatabase>(CloudDatabaseScope::privateScope, *m_worker);
    m_shared = std::make_unique<PostgresCloudDatabase>(CloudDatabaseScope::sharedScope, *m_worker);
    m_assets = std::make_unique<PostgresAssetStore>(*m_worker);
    m_pushes = std::make_unique<PostgresPushListener>(std::move(settings), std::move(password), m_stopping,
        clock, m_worker->writerProcess(), [this](CloudDatabaseScope scope) {
            // A push only says "fetch this scope now": while one waits for this thread, more of
            // the same add nothing, so that a flood of them comes to one fetch. Cleared before
            // it is told, so that a push arriving once the fetch may have begun is told again.
            std::atomic<bool> &waiting = m_pushWaiting[scopeIndex(scope)];
            if (!waiting.exchange(true)) {
                QMetaObject::invokeMethod(
                    this,
                    [this, scope, &waiting] {
                        waiting.store(false);
                        Q_EMIT remoteChangeNoticed(scope);
                    },
                    Qt::QueuedConnection);
            }
            m_pushesHeard[scopeIndex(scope)].fetch_add(1);
        });
}

PostgresCloudService::~PostgresCloudService()
{
    // The listener goes first, so nothing is announced by a service going away; the worker
    // drains before the databases that hand it work go. A connection attempt or a wait for the
    // keyring still under way ends at once rather than holding the quit for its timeout.
    m_stopping->store(true);
    m_pushes.reset();
    m_worker.reset();
}

QString PostgresCloudService::containerIdentifier() const
{
    return ContainerShares::containerIdentifier();
}

QCoro::Task<CloudResult<CloudAccountState>> PostgresCloudService::accountStatus()
{
    auto status = m_worker->run(
        [](PostgresRecordStore &) -> CloudResult<CloudAccountState> { return CloudAccountState::available; });
    CloudResult<CloudAccountState> state = co_await status;
    const bool refused = !state.ok() && state.error().is(CloudErrorCode::notAuthenticated);
    const QString problem = refused ? state.error().message : QString();
    if (problem != m_loginProblem) {
        m_loginProblem = problem;
        Q_EMIT loginProblemChanged(problem);
    }
    if (state.ok())
        co_return state;
    switch (state.error().cloudCode().value_or(CloudErrorCode::internalError)) {
    case CloudErrorCode::notAuthenticated:
        co_return CloudAccountState::noAccount;
    case CloudErrorCode::networkUnavailable:
    case CloudErrorCode::networkFailure:
    case CloudErrorCode::serviceUnavailable:
        co_return CloudAccountState::temporarilyUnavailable;
    default:
        co_return state.error();
    }
}

void PostgresCloudService::credentialsChanged()
{
    Q_EMIT accountChanged();
}

QCoro::Task<CloudResult<QString>> PostgresCloudService::currentUserName()
{
    return m_worker->run([](PostgresRecordStore &store) -> CloudResult<QString> { return store.user(); });
}

CloudDatabase &PostgresCloudService::privateDatabase()
{
    return *m_private;
}

CloudDatabase &PostgresCloudService::sharedDatabase()
{
    return *m_shared;
}

CloudAssetStore &PostgresCloudService::assetStore()
{
    return *m_assets;
}

QCoro::Task<CloudResult<CloudShareMetadata>> PostgresCloudService::fetchShareMetadata(QUrl url)
{
    return m_worker->run([url](PostgresRecordStore &store) { return store.fetchShareMetadata(url); });
}

QCoro::Task<CloudResult<CloudShare>> PostgresCloudService::acceptShare(CloudShareMetadata metadata)
{
    return m_worker->run([metadata](PostgresRecordStore &store) { return store.acceptShare(metadata); });
}

} // namespace tessaly
