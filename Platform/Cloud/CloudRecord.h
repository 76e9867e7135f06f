#pragma once

#include "Platform/Cloud/CloudIdentifiers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace tessaly {

// A point in time as the cloud keeps it: milliseconds since the Unix epoch, UTC.
struct CloudDate {
    int64_t msSinceEpoch = 0;
    friend auto operator<=>(const CloudDate &, const CloudDate &) = default;
};

// A file carried by a record. To save one, set filePath to a readable local file; the back-end
// stores the bytes by their SHA-256 (and fills sha256 and size). A fetched asset's filePath
// names a read-only file the caller may read or copy but never move, change or delete; it
// stays readable for as long as the record that named it was current, plus a grace period.
struct CloudAsset {
    QString filePath;
    QByteArray sha256; // 32 raw bytes; empty until the back-end has stored the file
    int64_t size = -1;
    // Set by a caller that vouches for the file at filePath: its bytes were flushed to disk
    // before anything named it, and nothing writes it in place. A back-end that stores the file
    // under a second name of the same file (a hard link) then has no bytes of its own to flush,
    // only the new name; a copy is flushed as ever. A back-end sets it on a fetched asset whose
    // file it flushed before the record naming it was saved, for the same saving in the caller.
    // A hint, not part of the value: never stored or compared.
    bool durable = false;
    friend bool operator==(const CloudAsset &a, const CloudAsset &b)
    {
        return a.filePath == b.filePath && a.sha256 == b.sha256 && a.size == b.size;
    }
};

// A reference to another record of the same zone. deleteSelf: the referring record goes when
// the referenced one is deleted.
struct CloudReference {
    CloudRecordID recordID;
    bool deleteSelf = false;
    friend bool operator==(const CloudReference &, const CloudReference &) = default;
};

using CloudFieldValue
    = std::variant<QString, QByteArray, CloudDate, int64_t, double, CloudAsset, CloudReference>;

// The kinds a declared schema names for a field, in the order of CloudFieldValue's alternatives.
enum class CloudFieldKind { string, bytes, date, int64, doubleValue, asset, reference };
CloudFieldKind kindOf(const CloudFieldValue &value);

// A record of the cloud: a type, an identifier, typed values under keys, and the system fields
// the server keeps (change tag, times, the share that covers it).
//
// A key is in one of three states: unassigned (a save leaves the server's value alone),
// assigned a value, or assigned nil (a save deletes the server's value). changedKeys() are the
// keys assigned since the record was made or fetched, in the order first assigned; a save with
// the changed-keys policy writes only those.
class CloudRecord {
public:
    CloudRecord() = default;
    CloudRecord(QString recordType, CloudRecordID recordID);

    const QString &recordType() const { return m_recordType; }
    const CloudRecordID &recordID() const { return m_recordID; }

    // The value under key; none when unassigned or assigned nil.
    std::optional<CloudFieldValue> value(const QString &key) const;
    template<class T>
    std::optional<T> valueAs(const QString &key) const
    {
        const auto found = value(key);
        if (!found)
            return std::nullopt;
        if (const T *typed = std::get_if<T>(&*found))
            return *typed;
        return std::nullopt;
    }
    void setValue(const QString &key, CloudFieldValue value);
    // Assigns nil: a save removes the key on the server.
    void setNil(const QString &key);
    // Whether the key holds a value (not unassigned, not nil).
    bool hasValue(const QString &key) const;
    // Whether the key was assigned nil.
    bool isAssignedNil(const QString &key) const;
    // The keys that hold a value, in key order.
    QStringList allKeys() const;
    QStringList changedKeys() const { return m_changedKeys; }
    // For back-ends: the record as stored, with no pending changes.
    void clearChangedKeys() { m_changedKeys.clear(); }

    // System fields, set by the back-end on every save and fetch.
    const QString &recordChangeTag() const { return m_changeTag; }
    void setRecordChangeTag(QString tag) { m_changeTag = std::move(tag); }
    std::optional<CloudDate> creationDate() const { return m_created; }
    std::optional<CloudDate> modificationDate() const { return m_modified; }
    void setServerTimes(std::optional<CloudDate> created, std::optional<CloudDate> modified)
    {
        m_created = created;
        m_modified = modified;
    }
    // The share record that covers this record, when it is the root of a share.
    const std::optional<CloudRecordID> &shareReference() const { return m_share; }
    void setShareReference(std::optional<CloudRecordID> share) { m_share = std::move(share); }

    // The system fields (type, identifier, change tag, times, share reference) in our own
    // versioned archive, kept by the library beside a row so that a later save carries the
    // change tag it was based on. decodeSystemFields() gives a record with those fields and no
    // values, or none for anything it does not recognise (garbage, a future version, a cut copy).
    QByteArray encodeSystemFields() const;
    static std::optional<CloudRecord> decodeSystemFields(const QByteArray &archive);

private:
    QString m_recordType;
    CloudRecordID m_recordID;
    // Assigned keys; none = assigned nil. Copies share one map until one of them assigns a key
    // (it then takes a map of its own): a send request keeps the records it hands to the
    // database for the saves that may fail, and copying every field of a batch cost more than
    // the rest of handing it over. The last copy to go frees the map, so a batch's fields are
    // freed by the thread that built them, not by the database's thread.
    using Values = std::map<QString, std::optional<CloudFieldValue>>;
    std::shared_ptr<Values> m_values;
    Values &ownValues();
    QStringList m_changedKeys;
    QString m_changeTag;
    std::optional<CloudDate> m_created;
    std::optional<CloudDate> m_modified;
    std::optional<CloudRecordID> m_share;
};

} // namespace tessaly
