/*
 * Turns a sync event into one line of text: a visitor picks the overload for the alternative the
 * payload holds, and that overload hands its kind's name to a helper that formats counts, a zone
 * or a sync context. Account changes return fixed strings instead. Records and serialized state
 * are only counted, and the users of an account change are left out.
 */
#include "Platform/Cloud/CloudSyncEvent.h"

namespace tessaly {

namespace {

QString counted(const char *kind, std::initializer_list<std::pair<size_t, const char *>> counts)
{
    // Zero counts are kept, so a kind has the same shape each time: two modifications and no
    // deletions give "(2 modifications, 0 deletions)".
    QStringList parts;
    for (const auto &[count, what] : counts)
        parts << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(what));
    return QStringLiteral("%1 (%2)").arg(QLatin1String(kind), parts.join(QStringLiteral(", ")));
}

QString zoneText(const char *kind, const CloudZoneID &zone)
{
    return QStringLiteral("%1 (%2)").arg(QLatin1String(kind), zone.zoneName);
}

QString reasonText(const char *kind, const CloudSyncContext &context)
{
    // Any reason but scheduled reads as manual. The group is printed as it stands, so an empty one
    // leaves "willSendChanges (manual, )".
    return QStringLiteral("%1 (%2, %3)")
        .arg(QLatin1String(kind),
            context.reason == CloudSyncReason::scheduled ? QStringLiteral("scheduled")
                                                         : QStringLiteral("manual"),
            context.options.operationGroup);
}

} // namespace

QString CloudSyncEvent::description() const
{
    using namespace CloudSyncEvents;
    struct Describe {
        QString operator()(const StateUpdate &e) const
        {
            // The cast is needed: the byte array's size is signed, and a braced list refuses the
            // narrowing to size_t.
            return counted("stateUpdate", { { size_t(e.stateSerialization.size()), "bytes" } });
        }
        QString operator()(const AccountChange &e) const
        {
            // With no default label, a compiler can warn when an enumerator is added;
            // switchAccounts breaks out to the last return, so every path yields a string.
            switch (e.changeType) {
            case CloudAccountChangeType::signIn:
                return QStringLiteral("accountChange (signIn)");
            case CloudAccountChangeType::signOut:
                return QStringLiteral("accountChange (signOut)");
            case CloudAccountChangeType::switchAccounts:
                break;
            }
            return QStringLiteral("accountChange (switchAccounts)");
        }
        QString operator()(const FetchedDatabaseChanges &e) const
        {
            return counted("fetchedDatabaseChanges",
                { { e.modifications.size(), "modifications" }, { e.deletions.size(), "deletions" } });
        }
        QString operator()(const FetchedRecordZoneChanges &e) const
        {
            return counted("fetchedRecordZoneChanges",
                { { e.modifications.size(), "modifications" }, { e.deletions.size(), "deletions" } });
        }
        QString operator()(const SentDatabaseChanges &e) const
        {
            // One pass can succeed in part, so failures stand beside successes: three zones saved
            // and one refused read "3 saved, 1 failed saves, 0 deleted, 0 failed deletes".
            return counted("sentDatabaseChanges",
                { { e.savedZones.size(), "saved" }, { e.failedZoneSaves.size(), "failed saves" },
                    { e.deletedZoneIDs.size(), "deleted" },
                    { e.failedZoneDeletes.size(), "failed deletes" } });
        }
        QString operator()(const SentRecordZoneChanges &e) const
        {
            return counted("sentRecordZoneChanges",
                { { e.savedRecords.size(), "saved" }, { e.failedRecordSaves.size(), "failed saves" },
                    { e.deletedRecordIDs.size(), "deleted" },
                    { e.failedRecordDeletes.size(), "failed deletes" } });
        }
        QString operator()(const WillFetchChanges &e) const
        {
            return reasonText("willFetchChanges", e.context);
        }
        QString operator()(const DidFetchChanges &e) const
        {
            return reasonText("didFetchChanges", e.context);
        }
        QString operator()(const WillFetchRecordZoneChanges &e) const
        {
            return zoneText("willFetchRecordZoneChanges", e.zoneID);
        }
        QString operator()(const DidFetchRecordZoneChanges &e) const
        {
            // A fetch without an error ends at the closing bracket; otherwise the error's own text
            // follows after a colon.
            QString text = zoneText("didFetchRecordZoneChanges", e.zoneID);
            if (e.error)
                text += QStringLiteral(": ") + e.error->description();
            return text;
        }
        QString operator()(const WillSendChanges &e) const
        {
            return reasonText("willSendChanges", e.context);
        }
        QString operator()(const DidSendChanges &e) const { return reasonText("didSendChanges", e.context); }
    };
    // The visitor needs an overload for each alternative of Payload: a new event kind does not
    // compile until it has one here.
    return std::visit(Describe {}, payload);
}

} // namespace tessaly
