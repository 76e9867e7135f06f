#pragma once

#include "Core/Result.h"
#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/CloudSyncEvent.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// What a sync engine remembers between runs: the changes it still has to send, the change
// tokens it has fetched up to, the zones it still has to fetch and the account it synced for.
// Written as versioned JSON; the engine hands it out in every state-update event.
//
// Used on the engine's thread only.
class CloudSyncEngineState {
public:
    // A pending record change as the engine tracks it: `serial` changes whenever the change is
    // added again, so that a send only clears the changes it actually sent.
    struct TrackedChange {
        CloudPendingRecordZoneChange change;
        uint64_t serial = 0;
    };

    CloudSyncEngineState() = default;

    // The state written by serialize(); an Error for anything else (garbage, another version,
    // a cut copy, a record name no back-end accepts).
    static Result<CloudSyncEngineState> deserialize(const QByteArray &json);
    QByteArray serialize() const;

    // Pending record-zone changes, in the order first added. Adding one already pending keeps
    // its place; removing one not pending does nothing. The engine announces the new state at
    // once when no event is being handled (before the call returns), else after that event.
    std::vector<CloudPendingRecordZoneChange> pendingRecordZoneChanges() const;
    void addPendingRecordZoneChanges(const std::vector<CloudPendingRecordZoneChange> &changes);
    void removePendingRecordZoneChanges(const std::vector<CloudPendingRecordZoneChange> &changes);
    bool hasPendingRecordZoneChange(const CloudPendingRecordZoneChange &change) const;

    std::vector<CloudPendingDatabaseChange> pendingDatabaseChanges() const { return m_pendingDatabase; }
    void addPendingDatabaseChanges(const std::vector<CloudPendingDatabaseChange> &changes);
    void removePendingDatabaseChanges(const std::vector<CloudPendingDatabaseChange> &changes);

    // Called after every change made through the methods above (not through the engine's own
    // bookkeeping below), with whether changes were added; the engine announces the new state
    // and, for additions, schedules a send.
    void setOnPendingChange(std::function<void(bool added)> callback)
    {
        m_onPendingChange = std::move(callback);
    }

    // The engine's bookkeeping.
    const std::vector<TrackedChange> &trackedChanges() const { return m_pendingRecords; }
    // Removes the sent changes that were not added again since `sent` was taken.
    void removeSentChanges(const std::vector<TrackedChange> &sent);
    std::optional<CloudChangeToken> databaseToken() const { return m_databaseToken; }
    void setDatabaseToken(std::optional<CloudChangeToken> token) { m_databaseToken = std::move(token); }
    std::optional<CloudChangeToken> zoneToken(const CloudZoneID &zone) const;
    void setZoneToken(const CloudZoneID &zone, std::optional<CloudChangeToken> token);
    // Zones the database reported changed whose changes have not all been fetched yet.
    const std::vector<CloudZoneID> &zonesToFetch() const { return m_zonesToFetch; }
    void addZonesToFetch(const std::vector<CloudZoneID> &zones);
    void removeZoneToFetch(const CloudZoneID &zone);
    const std::optional<QString> &account() const { return m_account; }
    void setAccount(std::optional<QString> account) { m_account = std::move(account); }
    // Forgets tokens, zones to fetch and pending changes (after a sign-out or an account switch).
    void resetSyncData();

private:
    void notifyPendingChange(bool added) const;

    // Drops the entries `drop` picks from the pending records and from their index.
    template<class Drop> void erasePendingRecords(Drop drop);

    std::vector<TrackedChange> m_pendingRecords;
    // The changes of m_pendingRecords, each once: asking whether a change is pending is a
    // lookup, not a walk over a backlog that may hold every row of the library.
    QSet<CloudPendingRecordZoneChange> m_pendingIndex;
    uint64_t m_nextSerial = 1;
    std::vector<CloudPendingDatabaseChange> m_pendingDatabase;
    std::optional<CloudChangeToken> m_databaseToken;
    QHash<CloudZoneID, CloudChangeToken> m_zoneTokens;
    std::vector<CloudZoneID> m_zonesToFetch;
    std::optional<QString> m_account;
    std::function<void(bool)> m_onPendingChange;
};

} // namespace tessaly
