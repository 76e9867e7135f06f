/*
 * Holds a record's values in a map that copies share, and packs its system fields into an archive.
 * Reads use the map directly and take a null one as empty; both assigning methods go through
 * ownValues(), which first makes sure no other copy sees the write. Values never enter the
 * archive, so a decoded record starts with no values and no changed keys.
 */
#include "Platform/Cloud/CloudRecord.h"

#include "Platform/Cloud/CloudStreamText.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <atomic>

namespace tessaly {

namespace {

// "TSF" + version. A later version gets a new number; this one never decodes it.
constexpr quint32 kSystemFieldsMagic = 0x54534601;
// Archives are small (names and a tag); anything larger is not ours.
constexpr qsizetype kMaxArchiveBytes = 16 * 1024;

// The number is written even when there is no date, as 0, so readOptionalDate() can read flag and
// number without branching.
void writeOptionalDate(QDataStream &out, const std::optional<CloudDate> &date)
{
    out << bool(date.has_value()) << qint64(date ? date->msSinceEpoch : 0);
}

bool readZone(QDataStream &in, CloudZoneID &zone)
{
    return readCloudText(in, zone.zoneName) && readCloudText(in, zone.ownerName);
}

bool readOptionalDate(QDataStream &in, std::optional<CloudDate> &date)
{
    bool present = false;
    qint64 ms = 0;
    in >> present >> ms;
    if (in.status() != QDataStream::Ok)
        return false;
    // The flag decides, not the number: a present date of 0 is the epoch itself, not a missing
    // date.
    date = present ? std::optional<CloudDate>(CloudDate { ms }) : std::nullopt;
    return true;
}

} // namespace

CloudFieldKind kindOf(const CloudFieldValue &value)
{
    // Works only while the enum lists its kinds in the variant's order: an int64_t is alternative
    // 3, and CloudFieldKind::int64 is 3.
    return CloudFieldKind(value.index());
}

CloudRecord::CloudRecord(QString recordType, CloudRecordID recordID)
    : m_recordType(std::move(recordType))
    , m_recordID(std::move(recordID))
{
}

// Gives a map this record may change: a new one if it has none, a copy if others share it, else
// its own. Use the reference at once; after the record is copied, a write through it would show in
// the copy as well.
CloudRecord::Values &CloudRecord::ownValues()
{
    // Only this record holds a map used by no other copy: no other thread can take a copy of it
    // meanwhile without reading this record, which a write must not race with anyway.
    if (!m_values)
        m_values = std::make_shared<Values>();
    else if (m_values.use_count() > 1)
        m_values = std::make_shared<Values>(*m_values);
    else
        std::atomic_thread_fence(std::memory_order_acquire); // after the reads of a copy now gone
    return *m_values;
}

std::optional<CloudFieldValue> CloudRecord::value(const QString &key) const
{
    if (!m_values)
        return std::nullopt;
    const auto found = m_values->find(key);
    if (found == m_values->end())
        return std::nullopt;
    // The map's entry is itself optional, so a key assigned nil yields none here, just as an
    // unassigned key does.
    return found->second;
}

void CloudRecord::setValue(const QString &key, CloudFieldValue value)
{
    ownValues()[key] = std::move(value);
    // A key is listed once, at its first assignment: assigning a, b, then a again gives a, b.
    if (!m_changedKeys.contains(key))
        m_changedKeys.append(key);
}

void CloudRecord::setNil(const QString &key)
{
    // Stores an empty entry instead of erasing the key; isAssignedNil() could not tell it from an
    // unassigned key otherwise.
    ownValues()[key] = std::nullopt;
    if (!m_changedKeys.contains(key))
        m_changedKeys.append(key);
}

bool CloudRecord::hasValue(const QString &key) const
{
    if (!m_values)
        return false;
    const auto found = m_values->find(key);
    return found != m_values->end() && found->second.has_value();
}

bool CloudRecord::isAssignedNil(const QString &key) const
{
    if (!m_values)
        return false;
    const auto found = m_values->find(key);
    return found != m_values->end() && !found->second.has_value();
}

QStringList CloudRecord::allKeys() const
{
    QStringList keys;
    if (!m_values)
        return keys;
    for (const auto &[key, value] : *m_values) {
        if (value)
            keys.append(key);
    }
    return keys;
}

QByteArray CloudRecord::encodeSystemFields() const
{
    QByteArray archive;
    QDataStream out(&archive, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kSystemFieldsMagic;
    // decodeSystemFields() depends on this exact order, and a change to it needs a new magic
    // number so that older archives are refused, not misread.
    out << m_recordType.toUtf8() << m_recordID.recordName.toUtf8() << m_recordID.zoneID.zoneName.toUtf8()
        << m_recordID.zoneID.ownerName.toUtf8() << m_changeTag.toUtf8();
    writeOptionalDate(out, m_created);
    writeOptionalDate(out, m_modified);
    out << bool(m_share.has_value());
    if (m_share) {
        out << m_share->recordName.toUtf8() << m_share->zoneID.zoneName.toUtf8()
            << m_share->zoneID.ownerName.toUtf8();
    }
    return archive;
}

std::optional<CloudRecord> CloudRecord::decodeSystemFields(const QByteArray &archive)
{
    // Rejects by size before parsing anything; exactly 16384 bytes is still accepted.
    if (archive.isEmpty() || archive.size() > kMaxArchiveBytes)
        return std::nullopt;
    QDataStream in(archive);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    in >> magic;
    if (in.status() != QDataStream::Ok || magic != kSystemFieldsMagic)
        return std::nullopt;
    CloudRecord record;
    bool hasShare = false;
    // The reads run left to right in the order written, and the first to fail ends the chain.
    if (!readCloudText(in, record.m_recordType) || !readCloudText(in, record.m_recordID.recordName)
        || !readZone(in, record.m_recordID.zoneID) || !readCloudText(in, record.m_changeTag)
        || !readOptionalDate(in, record.m_created) || !readOptionalDate(in, record.m_modified))
        return std::nullopt;
    in >> hasShare;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    // The share is read into a local first and joins the record only when complete.
    if (hasShare) {
        CloudRecordID share;
        if (!readCloudText(in, share.recordName) || !readZone(in, share.zoneID))
            return std::nullopt;
        record.m_share = std::move(share);
    }
    // Trailing bytes mean this is not an archive we wrote.
    if (!in.atEnd() || record.m_recordType.isEmpty() || record.m_recordID.recordName.isEmpty()
        || !record.m_recordID.zoneID.isValid())
        return std::nullopt;
    return record;
}

} // namespace tessaly
