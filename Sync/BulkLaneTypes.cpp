/*
 * Converts the in-flight operation table to JSON bytes and back, and implements two mutex-guarded
 * collections: claims by operation ID, and the per-record outcomes of an operation. The lane
 * decodes the table when it is constructed and encodes it for each write to its settings. A claim
 * starts active in registerOnce, may move to terminalPending and ends with remove. Outcomes gather
 * in an accumulator until snapshot copies them out.
 */
#include "Sync/BulkLaneTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tessaly {

QString bulkPhaseName(BulkPhase phase)
{
    return phase == BulkPhase::phase1 ? QStringLiteral("phase1") : QStringLiteral("phase2");
}

// Inverse of bulkPhaseName. The match is exact, so changing a stored name makes decodeBulkInflight
// reject tables written with the old one.
std::optional<BulkPhase> bulkPhaseFromName(const QString &name)
{
    if (name == QLatin1String("phase1"))
        return BulkPhase::phase1;
    if (name == QLatin1String("phase2"))
        return BulkPhase::phase2;
    return std::nullopt;
}

// An empty table encodes as {} rather than as no bytes, so persistInflight, which takes empty data
// for a failed encode, still stores it.
QByteArray encodeBulkInflight(const BulkInflightTable &table)
{
    QJsonObject root;
    for (const auto &[id, info] : table) {
        QJsonObject entry;
        entry.insert(QStringLiteral("operationID"), info.operationID);
        entry.insert(QStringLiteral("recordNames"), QJsonArray::fromStringList(info.recordNames));
        entry.insert(QStringLiteral("phase"), bulkPhaseName(info.phase));
        // An unset flag stays out of the JSON while false is written, so both come back from
        // decoding as they were.
        if (info.cancellationRequested)
            entry.insert(QStringLiteral("cancellationRequested"), *info.cancellationRequested);
        root.insert(id, entry);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

namespace {

// Writes through reason unchecked on failure, so it must not be null; decodeBulkInflight
// substitutes a local string when its caller passes none.
std::optional<BulkOperationInfo> decodeEntry(const QJsonValue &value, QString *reason)
{
    if (!value.isObject()) {
        *reason = QStringLiteral("entry is not an object");
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    BulkOperationInfo info;
    const QJsonValue id = object.value(QStringLiteral("operationID"));
    if (!id.isString()) {
        *reason = QStringLiteral("operationID missing or not a string");
        return std::nullopt;
    }
    info.operationID = id.toString();
    const QJsonValue names = object.value(QStringLiteral("recordNames"));
    if (!names.isArray()) {
        *reason = QStringLiteral("recordNames missing or not an array");
        return std::nullopt;
    }
    for (const QJsonValue &name : names.toArray()) {
        if (!name.isString()) {
            *reason = QStringLiteral("recordNames holds a non-string");
            return std::nullopt;
        }
        info.recordNames.append(name.toString());
    }
    const auto phase = bulkPhaseFromName(object.value(QStringLiteral("phase")).toString());
    if (!object.value(QStringLiteral("phase")).isString() || !phase) {
        *reason = QStringLiteral("phase is neither \"phase1\" nor \"phase2\"");
        return std::nullopt;
    }
    info.phase = *phase;
    const QJsonValue cancel = object.value(QStringLiteral("cancellationRequested"));
    // Missing and null both leave the flag unset. Any other non-Boolean fails the entry: true is
    // accepted, 1 is not.
    if (!cancel.isUndefined() && !cancel.isNull()) {
        if (!cancel.isBool()) {
            *reason = QStringLiteral("cancellationRequested is not a Boolean");
            return std::nullopt;
        }
        info.cancellationRequested = cancel.toBool();
    }
    return info;
}

} // namespace

std::optional<BulkInflightTable> decodeBulkInflight(const QByteArray &data, QString *reason)
{
    QString ignored;
    if (!reason)
        reason = &ignored;
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *reason = parse.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        *reason = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    BulkInflightTable table;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // On failure decodeEntry has already set the reason, and the entries decoded so far are
        // dropped.
        auto info = decodeEntry(it.value(), reason);
        if (!info)
            return std::nullopt;
        table.emplace(it.key(), std::move(*info));
    }
    return table;
}

BulkOperationClaims &BulkOperationClaims::shared()
{
    static BulkOperationClaims registry;
    return registry;
}

bool BulkOperationClaims::registerOnce(const QString &operationID)
{
    // One lock spans lookup and insert, so two callers racing with the same ID cannot both find it
    // absent and both submit.
    std::lock_guard lock(m_mutex);
    if (m_claims.contains(operationID))
        return false;
    m_claims.insert(operationID, BulkOperationClaimState::active);
    return true;
}

void BulkOperationClaims::markTerminalPending(const QString &operationID)
{
    std::lock_guard lock(m_mutex);
    auto it = m_claims.find(operationID);
    if (it != m_claims.end())
        *it = BulkOperationClaimState::terminalPending;
}

void BulkOperationClaims::remove(const QString &operationID)
{
    std::lock_guard lock(m_mutex);
    // Once removed, the same ID can be registered again.
    m_claims.remove(operationID);
}

std::optional<BulkOperationClaimState> BulkOperationClaims::state(const QString &operationID) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_claims.constFind(operationID);
    if (it == m_claims.constEnd())
        return std::nullopt;
    return *it;
}

void BulkOperationClaims::clearForTesting()
{
    std::lock_guard lock(m_mutex);
    m_claims.clear();
}

void PerRecordAccumulator::addSaved(const CloudRecord &record)
{
    std::lock_guard lock(m_lock);
    m_values.saved.push_back(record);
}

void PerRecordAccumulator::addFailure(const std::optional<CloudError> &error, const QString &name)
{
    std::lock_guard lock(m_lock);
    // A later failure for the same name replaces the earlier one. An absent error still creates an
    // entry, so the name counts as failed.
    m_values.failed[name] = error;
}

void PerRecordAccumulator::addConflict(const CloudError &error, const QString &name)
{
    std::lock_guard lock(m_lock);
    m_values.conflicts[name] = error;
}

PerRecordAccumulator::Snapshot PerRecordAccumulator::snapshot() const
{
    std::lock_guard lock(m_lock);
    // Copied while the lock is held, so outcomes added later do not change what the caller got.
    return m_values;
}

} // namespace tessaly
