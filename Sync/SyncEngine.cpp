#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

#include "CloudConfig/CloudConfig.h"

namespace tessaly {

// Placeholder bodies: the state-and-wiring area replaces this file.

QString SyncEngine::stateKey()
{
    return CloudConfig::stateKey();
}

const QSet<int> &SyncEngine::zoneGoneErrorCodes()
{
    static const QSet<int> codes { 11, 26, 28 };
    return codes;
}

const QStringList &SyncEngine::indexRecordKeys()
{
    static const QStringList keys { QStringLiteral("indexPayload"), QStringLiteral("indexPayloadAsset"),
        QStringLiteral("indexContentKey"), QStringLiteral("indexComputedAt"), QStringLiteral("indexPayloadVersion"),
        QStringLiteral("indexQuality") };
    return keys;
}

QString SyncEngine::libraryAccountKey()
{
    return QStringLiteral("ck.sync.account.private");
}

SyncEngine::SyncEngine(Dependencies dependencies)
    : m_database(std::move(dependencies.database))
    , m_container(dependencies.container)
    , m_clock(dependencies.clock)
    , m_reporter(dependencies.reporter)
    , m_logStore(dependencies.logStore)
    , m_accountStatusTimeout(dependencies.accountStatusTimeout)
    , m_automaticallySync(dependencies.automaticallySync)
    , m_zoneID(CloudConfig::screenshotsZoneID())
    , m_delegateBridge(std::make_unique<DelegateBridge>(this))
{
    m_pendingDeletesPath = dependencies.pendingDeletesPath.value_or(QString());
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::configure(std::function<QCoro::Task<>(SyncEngine &)>) { }
QCoro::Task<> SyncEngine::setCallbacks(Callbacks) { co_return; }
void SyncEngine::setRecordOperations(RecordOperations operations) { m_recordOperations = std::move(operations); }
QCoro::Task<std::optional<QString>> SyncEngine::lastError() { co_return std::nullopt; }
QCoro::Task<std::optional<SyncErrorCategory>> SyncEngine::lastErrorCategory() { co_return std::nullopt; }
QCoro::Task<std::optional<SyncFailureDetail>> SyncEngine::lastSyncFailureDetail() { co_return std::nullopt; }
std::vector<CloudPendingRecordZoneChange> SyncEngine::pendingSaves(const QStringList &) const { return {}; }
std::vector<CloudPendingRecordZoneChange> SyncEngine::pendingSaves(const QSet<QString> &, const CloudZoneID &) { return {}; }
std::vector<CloudRecordID> SyncEngine::recordIDs(const QSet<QString> &) const { return {}; }
std::vector<CloudPendingRecordZoneChange> SyncEngine::pendingDeletes(const std::vector<CloudRecordID> &) { return {}; }
QStringList SyncEngine::recordNames(const std::vector<Screenshot> &) { return {}; }
std::vector<Screenshot> SyncEngine::sharedScreenshots(const QHash<QString, Screenshot> &) { return {}; }
QStringList SyncEngine::hexByteStrings(const QByteArray &) { return {}; }
QString SyncEngine::recordName(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
QCoro::Task<QStringList> SyncEngine::confirmOriginals(std::vector<CloudRecord>, std::shared_ptr<AppDatabase>) { co_return QStringList(); }
QCoro::Task<SyncEngine::Snapshot> SyncEngine::snapshot() { co_return Snapshot(); }
void SyncEngine::setLastError(std::optional<QString> text) { m_lastError = std::move(text); }
void SyncEngine::setLastErrorCategory(std::optional<SyncErrorCategory> category) { m_lastErrorCategory = category; }
void SyncEngine::setLastSyncFailureDetail(std::optional<SyncFailureDetail> detail) { m_lastSyncFailureDetail = std::move(detail); }

} // namespace tessaly
