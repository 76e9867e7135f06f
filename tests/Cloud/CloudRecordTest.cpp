/*
 * Checks the records and errors that cloud sync passes around. The record tests assign keys on a
 * CloudRecord, then read them back through typed reads, key lists and copies, which shows where a
 * nil, a missing key and a value differ. The archive tests send a record's system fields through
 * encodeSystemFields and decodeSystemFields, first whole and then with altered bytes. The last
 * test looks up partial errors by record or zone and tells service errors from transport errors.
 * Each test builds its own objects, so their order does not matter.
 */
#include "Platform/Cloud/CloudRecord.h"
#include "Platform/Cloud/CloudError.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tessaly;

namespace {

// The zone's owner keeps its default here. Two ids from this helper therefore differ in the record
// name alone, which is what makes the lookup of B among the partial errors a real miss.
CloudRecordID screenshotID(const QString &name)
{
    return CloudRecordID { name, CloudZoneID { QStringLiteral("Screenshots") } };
}

} // namespace

TEST(CloudRecord, KeysAreUnassignedAssignedOrNilAndChangedKeysFollowFirstAssignment)
{
    CloudRecord record(QStringLiteral("Screenshot"), screenshotID(QStringLiteral("A")));
    EXPECT_FALSE(record.value(QStringLiteral("width")));
    EXPECT_FALSE(record.isAssignedNil(QStringLiteral("width")));

    record.setValue(QStringLiteral("width"), int64_t(1920));
    record.setNil(QStringLiteral("aiSummary"));
    // Assigning a key again replaces its value but neither adds a second entry to the changed keys
    // nor moves the first one: width stays ahead of aiSummary although this assignment came later.
    record.setValue(QStringLiteral("width"), int64_t(3840));
    record.setValue(QStringLiteral("createdAt"), CloudDate { 1700000000123 });

    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("width")), 3840);
    // A typed read of another kind gives nothing rather than a converted value.
    EXPECT_FALSE(record.valueAs<double>(QStringLiteral("width")));
    EXPECT_TRUE(record.isAssignedNil(QStringLiteral("aiSummary")));
    EXPECT_FALSE(record.hasValue(QStringLiteral("aiSummary")));
    EXPECT_EQ(record.changedKeys(),
        (QStringList { QStringLiteral("width"), QStringLiteral("aiSummary"), QStringLiteral("createdAt") }));
    // The keys with a value come sorted by name, not in the order of assignment, and a key set to
    // nil is left out: width was assigned first but follows createdAt.
    EXPECT_EQ(record.allKeys(), (QStringList { QStringLiteral("createdAt"), QStringLiteral("width") }));
    EXPECT_EQ(kindOf(*record.value(QStringLiteral("createdAt"))), CloudFieldKind::date);

    record.clearChangedKeys();
    EXPECT_TRUE(record.changedKeys().isEmpty());
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("width")), 3840);
}

// Copies share their fields until one assigns a key; what either assigns then, the other never
// sees, whichever of them goes first.
TEST(CloudRecord, CopiesKeepTheirOwnValuesOnceEitherAssigns)
{
    CloudRecord original(QStringLiteral("Screenshot"), screenshotID(QStringLiteral("A")));
    original.setValue(QStringLiteral("width"), int64_t(1920));
    original.setValue(QStringLiteral("source"), QStringLiteral("macos"));

    CloudRecord copy = original;
    copy.setValue(QStringLiteral("width"), int64_t(3840));
    copy.setNil(QStringLiteral("source"));
    EXPECT_EQ(original.valueAs<int64_t>(QStringLiteral("width")), 1920);
    EXPECT_EQ(original.valueAs<QString>(QStringLiteral("source")), QStringLiteral("macos"));
    EXPECT_EQ(copy.valueAs<int64_t>(QStringLiteral("width")), 3840);
    EXPECT_TRUE(copy.isAssignedNil(QStringLiteral("source")));

    CloudRecord second = original;
    // The other direction: here the record that was copied from assigns first, and the copy must
    // not gain the key.
    original.setValue(QStringLiteral("height"), int64_t(1080));
    EXPECT_FALSE(second.value(QStringLiteral("height")));
    EXPECT_EQ(second.allKeys(), (QStringList { QStringLiteral("source"), QStringLiteral("width") }));

    // The last holder of shared fields keeps them whole when the others go.
    std::optional<CloudRecord> kept = CloudRecord(original);
    // Drops the original's hold on the fields it shares with kept, so the assignment to kept below
    // works on fields whose other holder has gone.
    original = CloudRecord();
    EXPECT_FALSE(original.value(QStringLiteral("width")));
    EXPECT_TRUE(original.allKeys().isEmpty());
    kept->setValue(QStringLiteral("width"), int64_t(640));
    EXPECT_EQ(kept->allKeys(),
        (QStringList { QStringLiteral("height"), QStringLiteral("source"), QStringLiteral("width") }));
    EXPECT_EQ(kept->valueAs<int64_t>(QStringLiteral("width")), 640);

    // A record moved from holds no fields and takes new ones of its own.
    CloudRecord moved = std::move(*kept);
    // Moving the record out does not empty the optional, so kept still holds a record object and
    // may be dereferenced here.
    kept->setValue(QStringLiteral("width"), int64_t(1));
    EXPECT_EQ(moved.valueAs<int64_t>(QStringLiteral("width")), 640);
    EXPECT_EQ(kept->valueAs<int64_t>(QStringLiteral("width")), 1);
}

TEST(CloudRecord, SystemFieldsRoundTripWithoutValues)
{
    CloudRecord record(QStringLiteral("Screenshot"),
        CloudRecordID {
            QStringLiteral("5C1A"), CloudZoneID { QStringLiteral("Screenshots"), QStringLiteral("alice") } });
    // Set so that the decoded record can be shown to lack it: values and changed keys are no part
    // of the archive.
    record.setValue(QStringLiteral("source"), QStringLiteral("macos"));
    record.setRecordChangeTag(QStringLiteral("tag-7"));
    record.setServerTimes(CloudDate { 10 }, CloudDate { 20 });
    record.setShareReference(CloudRecordID { QStringLiteral("share-1"), record.recordID().zoneID });

    const auto decoded = CloudRecord::decodeSystemFields(record.encodeSystemFields());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->recordType(), QStringLiteral("Screenshot"));
    EXPECT_EQ(decoded->recordID(), record.recordID());
    EXPECT_EQ(decoded->recordChangeTag(), QStringLiteral("tag-7"));
    EXPECT_EQ(decoded->creationDate(), CloudDate { 10 });
    EXPECT_EQ(decoded->modificationDate(), CloudDate { 20 });
    EXPECT_EQ(decoded->shareReference(), record.shareReference());
    EXPECT_TRUE(decoded->allKeys().isEmpty());
    EXPECT_TRUE(decoded->changedKeys().isEmpty());
}

TEST(CloudRecord, AnythingButOurArchiveDecodesToNothing)
{
    CloudRecord record(QStringLiteral("Screenshot"), screenshotID(QStringLiteral("B")));
    record.setRecordChangeTag(QStringLiteral("t"));
    const QByteArray archive = record.encodeSystemFields();

    QByteArray nextVersion = archive;
    // Writing through the index detaches this copy, so the good archive keeps its bytes. The table
    // below presents the result, with the byte at index 3 raised by one, as a later version.
    nextVersion[3] = char(nextVersion[3] + 1);
    QByteArray huge = archive;
    huge.append(QByteArray(20000, 'x'));
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        { "empty", QByteArray() },
        { "garbage", QByteArrayLiteral("not an archive at all") },
        { "a later version", nextVersion },
        { "cut short", archive.left(archive.size() - 3) },
        { "trailing bytes", archive + QByteArrayLiteral("!") },
        { "oversized", huge },
        { "a keyed archive of the other platform", QByteArrayLiteral("bplist00\xd4\x01\x02\x03") },
    };
    for (const auto &c : cases)
        EXPECT_FALSE(CloudRecord::decodeSystemFields(c.bytes)) << c.what;
    // The unaltered bytes still decode, so the refusals above come from the alterations and not
    // from a record that could not be archived.
    EXPECT_TRUE(CloudRecord::decodeSystemFields(archive));
}

TEST(CloudError, CodesDomainsAndPartialErrors)
{
    CloudError partial = CloudError::make(CloudErrorCode::partialFailure);
    const CloudRecordID a = screenshotID(QStringLiteral("A"));
    const CloudZoneID zone { QStringLiteral("Screenshots") };
    // A partial error is keyed by a record id or a zone id; both kinds go in the same list and are
    // found through errorFor.
    partial.partialErrors.push_back({ a, CloudError::make(CloudErrorCode::serverRecordChanged) });
    partial.partialErrors.push_back({ zone, CloudError::make(CloudErrorCode::zoneNotFound) });

    ASSERT_NE(partial.errorFor(a), nullptr);
    EXPECT_TRUE(partial.errorFor(a)->is(CloudErrorCode::serverRecordChanged));
    EXPECT_EQ(partial.errorFor(screenshotID(QStringLiteral("B"))), nullptr);
    EXPECT_TRUE(partial.errorFor(zone)->is(CloudErrorCode::zoneNotFound));

    const CloudError lost = CloudError::transport(urlErrorDomain(), kUrlNetworkConnectionLost);
    // A transport error carries a code from another domain, so it has no cloud code and matches
    // none, whatever its number is.
    EXPECT_FALSE(lost.cloudCode());
    EXPECT_FALSE(lost.is(CloudErrorCode::internalError));
    EXPECT_EQ(CloudError::make(CloudErrorCode::accountTemporarilyUnavailable).cloudCode(),
        CloudErrorCode::accountTemporarilyUnavailable);
    // Pins the numbers behind two names, so that an enumerator inserted before them is noticed.
    EXPECT_EQ(int(CloudErrorCode::limitExceeded), 27);
    EXPECT_EQ(int(CloudErrorCode::alreadyShared), 30);

    CloudResult<int> failed = CloudError::make(CloudErrorCode::unknownItem);
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().is(CloudErrorCode::unknownItem));
    CloudResult<void> fine;
    EXPECT_TRUE(fine.ok());
}
