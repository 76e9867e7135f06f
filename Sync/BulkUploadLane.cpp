#include "Sync/BulkUploadLane.h"

#include "Core/JsonSettingsFormat.h"
#include "Core/SettingsLock.h"
#include "Platform/Thermal/ThermalStateSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <mutex>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcBulk, "bulk")

BulkUploadLane::BulkUploadLane(Configuration configuration)
    : m_database(configuration.database)
    , m_store(configuration.store)
    , m_clock(configuration.clock)
    , m_thermal(configuration.thermal)
    , m_settingsFile(std::move(configuration.settingsFile))
    , m_pacingEngaged(std::move(configuration.onboardingPacingEngaged))
    , m_life(std::make_shared<Life>(Life { this }))
{
    restoreState();
}

BulkUploadLane::~BulkUploadLane()
{
    // Waits that check for cancellation end at their next check; callbacks of operations that
    // finish later find no lane and only clear their claim.
    m_closing = true;
    m_life.reset();
}

std::unique_ptr<QSettings> BulkUploadLane::openSettings() const
{
    return openSettingsFile(m_settingsFile);
}

namespace {

QStringList laneKeys()
{
    return { BulkUploadLane::ownedNamesKey(), BulkUploadLane::inflightKey(), BulkUploadLane::thermalCooldownUntilKey(),
        BulkUploadLane::thermalCooldownDurationKey() };
}

// Keys an older version kept in the application's settings move to the lane's file: copied
// first (a key the lane's file has already wins), removed only once that file is written, so a
// kill in between leaves them in both places and the next open finishes the move.
void moveKeysFromApplicationSettings(QSettings &lane)
{
    QSettings application;
    QStringList present;
    for (const QString &key : laneKeys()) {
        if (application.contains(key))
            present.append(key);
    }
    if (present.isEmpty())
        return;
    for (const QString &key : present) {
        if (!lane.contains(key))
            lane.setValue(key, application.value(key));
    }
    lane.sync();
    if (lane.status() != QSettings::NoError) {
        qCWarning(lcBulk, "settings: could not write %s, bulk upload state stays in the application's settings",
            qPrintable(lane.fileName()));
        return;
    }
    for (const QString &key : present)
        application.remove(key);
    application.sync();
    qCInfo(lcBulk, "settings: moved %lld bulk upload key(s) to %s", qlonglong(present.size()), qPrintable(lane.fileName()));
}

} // namespace

QString BulkUploadLane::defaultSettingsFile()
{
    return QFileInfo(QSettings().fileName()).absolutePath() + QStringLiteral("/BulkUploads.json");
}

std::unique_ptr<QSettings> BulkUploadLane::openSettingsFile(const std::optional<QString> &settingsFile)
{
    const QString path = settingsFile.value_or(defaultSettingsFile());
    {
        // The file is rewritten before every operation, so a kill is likely to land inside a
        // write; its lock must not stall the next start for half a minute.
        static std::mutex mutex;
        static QSet<QString> cleared;
        std::lock_guard lock(mutex);
        if (!cleared.contains(path)) {
            clearAbandonedSettingsLock(path);
            cleared.insert(path);
        }
    }
    if (!QFileInfo::exists(path)) {
        // Made private before its first write, as the application's settings are: a new file
        // written through QSettings would take the umask's permissions, and keeps them after.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && !QFileInfo::exists(path))
            qCWarning(lcBulk, "settings: could not create %s: %s", qPrintable(path), qPrintable(file.errorString()));
    }
    auto settings = std::make_unique<QSettings>(path, jsonSettingsFormat());
    if (settings->status() == QSettings::FormatError)
        qCCritical(lcBulk, "settings: %s is not readable bulk upload state, starting from none",
            qPrintable(settings->fileName()));
    if (!settingsFile)
        moveKeysFromApplicationSettings(*settings);
    return settings;
}

namespace {

QSet<QString> ownedNamesIn(QSettings &settings)
{
    const QVariant owned = settings.value(BulkUploadLane::ownedNamesKey());
    if (owned.typeId() == QMetaType::QStringList) {
        const QStringList names = owned.toStringList();
        return QSet<QString>(names.begin(), names.end());
    }
    // A one-element list reads back from an ini file as a plain string.
    if (owned.typeId() == QMetaType::QString)
        return { owned.toString() };
    QSet<QString> names;
    if (owned.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : owned.toList()) {
            if (item.typeId() != QMetaType::QString)
                return {};
            names.insert(item.toString());
        }
    }
    return names;
}

} // namespace

QSet<QString> BulkUploadLane::storedOwnedNames(const std::optional<QString> &settingsFile)
{
    return ownedNamesIn(*openSettingsFile(settingsFile));
}

void BulkUploadLane::restoreState()
{
    auto settings = openSettings();
    m_ownedNames = ownedNamesIn(*settings);

    {
        std::lock_guard lock(m_ownedSnapshotMutex);
        m_ownedSnapshot = m_ownedNames;
    }

    const QVariant stored = settings->value(inflightKey());
    if (stored.isValid()) {
        QString reason;
        std::optional<BulkInflightTable> table;
        if (stored.typeId() == QMetaType::QByteArray || stored.typeId() == QMetaType::QString)
            table = decodeBulkInflight(stored.toByteArray(), &reason);
        else
            reason = QStringLiteral("stored value is not data");
        if (table) {
            m_inflight = std::move(*table);
        } else {
            qCCritical(lcBulk, "inflight decode failed — resetting lane to empty: %s", qPrintable(reason));
            m_inflight.clear();
        }
    }

    const double duration = settings->value(thermalCooldownDurationKey()).toDouble();
    if (duration >= kThermalInitialSeconds)
        m_thermalCooldownDuration = duration;
}

QSet<QString> BulkUploadLane::ownedNamesSnapshot() const
{
    std::lock_guard lock(m_ownedSnapshotMutex);
    return m_ownedSnapshot;
}

void BulkUploadLane::writeOwned(QSettings &settings)
{
    QStringList names(m_ownedNames.begin(), m_ownedNames.end());
    names.sort();
    settings.setValue(ownedNamesKey(), names);
    m_ownedUnwritten = false;
}

void BulkUploadLane::persistOwned()
{
    {
        std::lock_guard lock(m_ownedSnapshotMutex);
        m_ownedSnapshot = m_ownedNames;
    }
    writeOwned(*openSettings());
}

void BulkUploadLane::addOwned(const QStringList &names)
{
    for (const QString &name : names)
        m_ownedNames.insert(name);
    persistOwned();
}

void BulkUploadLane::removeOwned(const QStringList &names)
{
    for (const QString &name : names)
        m_ownedNames.remove(name);
    persistOwned();
}

void BulkUploadLane::releaseOwned(const QStringList &names)
{
    for (const QString &name : names)
        m_ownedNames.remove(name);
    {
        std::lock_guard lock(m_ownedSnapshotMutex);
        m_ownedSnapshot = m_ownedNames;
    }
    m_ownedUnwritten = true;
}

bool BulkUploadLane::persistInflight()
{
    const QByteArray data = encodeBulkInflight(m_inflight);
    if (data.isEmpty()) {
        qCCritical(lcBulk, "persistInflight: encode failed, keeping prior persisted recovery state");
        return false;
    }
    auto settings = openSettings();
    settings->setValue(inflightKey(), data);
    // Names released since the last write go in the same write: the settings file is written
    // whole either way, and on disk the release then never lags behind the table.
    if (m_ownedUnwritten)
        writeOwned(*settings);
    // The table must be on disk before the operation it lists is submitted: a kill right after
    // the submit has to find it again at the next launch.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        qCCritical(lcBulk, "persistInflight: could not write %s", qPrintable(settings->fileName()));
        return false;
    }
    return true;
}

QCoro::Task<> BulkUploadLane::configure(Callbacks callbacks)
{
    return m_executor.run([this, callbacks = std::move(callbacks)]() mutable {
        m_callbacks = std::move(callbacks);
        restoreThermalCooldown();
        startThermalObserver();
    });
}

QCoro::Task<> BulkUploadLane::setOnCooldownChanged(CooldownCallback callback)
{
    return m_executor.run([this, callback = std::move(callback)]() mutable { m_onCooldownChanged = std::move(callback); });
}

QCoro::Task<QSet<QString>> BulkUploadLane::ownedNames()
{
    return m_executor.run([this] { return QSet<QString>(m_ownedNames); });
}

QCoro::Task<> BulkUploadLane::setForegroundHint(bool foreground)
{
    return m_executor.run([this, foreground] { m_foregroundHint = foreground; });
}

QCoro::Task<BulkInflightTable> BulkUploadLane::inflight()
{
    return m_executor.run([this] { return BulkInflightTable(m_inflight); });
}

QCoro::Task<QSet<QString>> BulkUploadLane::activeOperations()
{
    return m_executor.run([this] { return QSet<QString>(m_activeOperations); });
}

QCoro::Task<BulkUploadLane::Activity> BulkUploadLane::activity()
{
    return m_executor.run([this] {
        QSet<QString> operations = m_activeOperations;
        for (const auto &entry : m_inflight)
            operations.insert(entry.first);
        return Activity { m_ownedNames.size(), operations.size() };
    });
}

QCoro::Task<> BulkUploadLane::takeOwnership(QStringList names, Engine engine)
{
    return m_executor.run([this, names = std::move(names), engine = std::move(engine)] { takeOwnershipNow(names, engine); });
}

void BulkUploadLane::takeOwnershipNow(const QStringList &names, const Engine &engine)
{
    m_engine = engine;
    QStringList kept;
    for (const QString &name : names) {
        if (!m_allowedNames || m_allowedNames->contains(name))
            kept.append(name);
    }
    if (kept.isEmpty())
        return;
    // Owned first: whoever sees the saves gone already finds the names owned.
    addOwned(kept);
    if (engine)
        engine->removePendingSaves(kept);
    qCDebug(lcBulk, "takeOwnership: %lld records claimed from CKSyncEngine", qlonglong(kept.size()));
}

QCoro::Task<> BulkUploadLane::returnOwnership(
    QStringList names, Engine engine, bool requestRetry, std::optional<double> retryAfter)
{
    return m_executor.run([this, names = std::move(names), engine = std::move(engine), requestRetry, retryAfter] {
        returnOwnershipNow(names, engine, requestRetry, retryAfter);
    });
}

void BulkUploadLane::returnOwnershipNow(
    const QStringList &names, const Engine &engine, bool requestRetry, std::optional<double> retryAfter)
{
    QStringList returned;
    QStringList remaining;
    for (const QString &name : names) {
        if (!m_allowedNames || m_allowedNames->contains(name))
            returned.append(name);
        else
            remaining.append(name);
    }
    if (!remaining.isEmpty())
        removeOwned(remaining);
    if (returned.isEmpty())
        return;
    removeOwned(returned);
    if (engine)
        engine->addPendingSaves(returned);
    if (requestRetry && m_callbacks.onRetryRequested)
        m_callbacks.onRetryRequested(retryAfter.value_or(kDefaultRetrySeconds));
    qCDebug(lcBulk, "returnOwnership: %lld records returned to CKSyncEngine", qlonglong(returned.size()));
}

QCoro::Task<> BulkUploadLane::setAllowedNames(std::optional<QSet<QString>> allowed, Engine engine)
{
    return m_executor.run([this, allowed = std::move(allowed), engine = std::move(engine)] { setAllowedNamesNow(allowed, engine); });
}

void BulkUploadLane::setAllowedNamesNow(std::optional<QSet<QString>> allowed, const Engine &engine)
{
    m_allowedNames = allowed;
    if (!allowed)
        return;
    // An operation with a name outside the window goes whole; its names inside come back.
    cancelOperationsAndGiveBack(
        [&](const BulkOperationInfo &info) {
            return std::any_of(info.recordNames.begin(), info.recordNames.end(),
                               [&](const QString &name) { return !allowed->contains(name); });
        },
        [&](const QString &name) { return allowed->contains(name); }, engine);
    QStringList outside;
    for (const QString &name : m_ownedNames) {
        if (!allowed->contains(name))
            outside.append(name);
    }
    if (!outside.isEmpty())
        removeOwned(outside);
    persistInflight();
}

// Asks the cloud to cancel every in-flight operation `cancels` picks, and hands the names of those
// operations that the lane owns and `giveBack` admits to the engine at once.
void BulkUploadLane::cancelOperationsAndGiveBack(const std::function<bool(const BulkOperationInfo &)> &cancels,
                                                 const std::function<bool(const QString &)> &giveBack,
                                                 const Engine &engine)
{
    QSet<QString> cancelledNames;
    const BulkInflightTable snapshot = m_inflight;
    for (const auto &[id, info] : snapshot) {
        if (!cancels(info))
            continue;
        for (const QString &name : info.recordNames)
            cancelledNames.insert(name);
        m_inflight[id].cancellationRequested = true;
        if (m_activeOperations.contains(id))
            cancelOperation(id);
    }
    QStringList returned;
    for (const QString &name : cancelledNames) {
        if (m_ownedNames.contains(name) && giveBack(name))
            returned.append(name);
    }
    if (!returned.isEmpty())
        returnOwnershipNow(returned, engine, false, std::nullopt);
}

QCoro::Task<> BulkUploadLane::pause(Engine engine)
{
    return m_executor.run([this, engine = std::move(engine)] { pauseNow(engine); });
}

void BulkUploadLane::pauseNow(const Engine &engine)
{
    m_paused = true;
    cancelOperationsAndGiveBack([](const BulkOperationInfo &) { return true; },
                                [](const QString &) { return true; }, engine);
    persistInflight();
}

QCoro::Task<> BulkUploadLane::resume()
{
    return m_executor.run([this] { m_paused = false; });
}

void BulkUploadLane::cancelOperation(const QString &operationID)
{
    if (!m_database)
        return;
    CloudDatabase *database = m_database;
    m_executor.post([database, operationID]() -> QCoro::Task<> {
        const CloudResult<void> answer = co_await database->cancelLongLivedOperation(operationID);
        if (!answer.ok())
            qCWarning(lcBulk, "cancel: op %s refused: %s", qPrintable(operationID.left(8)),
                qPrintable(answer.error().description()));
    });
}

QCoro::Task<> BulkUploadLane::submitInBatches(QStringList names, Engine engine)
{
    return m_executor.run([this, names = std::move(names), engine = std::move(engine)]() -> QCoro::Task<> {
        // The caller (the engine's start, among others) waits for the first operation only: the
        // names are owned already, and each later batch is claimed and recorded in the in-flight
        // table by its own phase as before, so a kill in between leaves owned names that the next
        // launch reclaims, exactly as a kill between two batches always did.
        co_await runPhase(BulkPhase::phase1, names.mid(0, kBatchSize), engine);
        if (names.size() <= kBatchSize)
            co_return;
        m_executor.post([this, rest = names.mid(kBatchSize), engine]() -> QCoro::Task<> {
            co_await submitInBatchesNow(rest, engine);
        });
    });
}

QCoro::Task<> BulkUploadLane::submitInBatchesNow(QStringList names, Engine engine)
{
    for (qsizetype start = 0; start < names.size(); start += kBatchSize)
        co_await runPhase(BulkPhase::phase1, names.mid(start, kBatchSize), engine);
}

QCoro::Task<std::pair<bool, std::optional<CloudError>>> BulkUploadLane::addOperationOnce(
    QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks)
{
    if (!BulkOperationClaims::shared().registerOnce(operationID))
        co_return std::pair<bool, std::optional<CloudError>> { false, std::nullopt };
    const CloudResult<void> answer
        = co_await m_database->submitLongLivedModify(operationID, std::move(request), std::move(callbacks));
    if (!answer.ok())
        co_return std::pair<bool, std::optional<CloudError>> { true, answer.error() };
    co_return std::pair<bool, std::optional<CloudError>> { true, std::nullopt };
}

bool BulkUploadLane::isAccountUnavailable(
    const std::map<QString, std::optional<CloudError>> &failures, const std::optional<CloudError> &operationError)
{
    if (operationError && operationError->is(CloudErrorCode::notAuthenticated))
        return true;
    for (const auto &[name, error] : failures) {
        if (error && error->is(CloudErrorCode::notAuthenticated))
            return true;
    }
    return false;
}

bool BulkUploadLane::hitsAccountOrQuota(
    const std::map<QString, std::optional<CloudError>> &failures, const std::optional<CloudError> &operationError)
{
    const auto hits = [](const CloudError &error) {
        return error.is(CloudErrorCode::notAuthenticated) || error.is(CloudErrorCode::quotaExceeded);
    };
    if (operationError && hits(*operationError))
        return true;
    for (const auto &[name, error] : failures) {
        if (error && hits(*error))
            return true;
    }
    return false;
}

} // namespace tessaly
