// What the bulk lane's merge makes of a refused record: the local edit winning, or the server's,
// with the assets and the index payload each side brings.
#include "Sync/BulkConflictMerge.h"
#include "Persistence/ContentKeys.h"
#include "Sync/SyncEngine.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

const QString kOriginal = QStringLiteral("original");
const QString kThumbnail = QStringLiteral("thumbnail");
const QString kAnnotations = QStringLiteral("annotationsJSON");
const CloudZoneID kZone { QStringLiteral("Screenshots") };

Stroke penStroke()
{
    return Stroke(QUuid::createUuid(), { StrokePoint { 1, 2, 1 }, StrokePoint { 3, 4, 1 } }, CodableColor {},
        4, Stroke::Tool::pen);
}

CloudAsset localAsset(const char *path)
{
    return CloudAsset { QString::fromLatin1(path), {}, -1 };
}

CloudAsset serverAsset(const char *path)
{
    return CloudAsset { QString::fromLatin1(path), QByteArray(32, 's'), 3 };
}

// One row and two versions of its record, both under the same id. Only the server's version is
// given a change tag, so finding that tag after a merge shows that the result was written into the
// server's record. Both merges are judged by what they leave in server.
struct Fixture {
    Screenshot row { QUuid::createUuid() };
    QString name;
    CloudRecord local;
    CloudRecord server;

    Fixture()
    {
        row.sha256 = QByteArray(32, 'x');
        name = row.id().toString(QUuid::WithoutBraces).toUpper();
        local = CloudRecord(QStringLiteral("Screenshot"), CloudRecordID { name, kZone });
        server = CloudRecord(QStringLiteral("Screenshot"), CloudRecordID { name, kZone });
        server.setRecordChangeTag(QStringLiteral("server-tag"));
    }
    // Sets the times on the records alone; the row's own editedAt is not touched. In milliseconds
    // since the epoch, 2000 against 1000 makes the local edit newer.
    void edits(int64_t localMs, int64_t serverMs)
    {
        local.setValue(QStringLiteral("editedAt"), CloudDate { localMs });
        server.setValue(QStringLiteral("editedAt"), CloudDate { serverMs });
    }
    // The server's record as stored: nothing pending.
    void settle() { server.clearChangedKeys(); }
    // The key of the row's image with the server's edit.
    int64_t serverContentKey() const
    {
        // Builds the key from the row's id and digest with the server's edit time and annotations,
        // which is the content left after the server wins. Those two values must be set before the
        // call, or the key describes other content. A record without editedAt passes an empty
        // time.
        std::optional<QDateTime> edited;
        if (const auto date = server.valueAs<CloudDate>(QStringLiteral("editedAt")))
            edited = QDateTime::fromMSecsSinceEpoch(date->msSinceEpoch, Qt::UTC);
        return indexContentKey(row.id(), row.sha256, edited, server.valueAs<QString>(kAnnotations));
    }
    void serverPayload(int64_t key, int64_t quality)
    {
        server.setValue(QStringLiteral("indexPayload"), QByteArray("server payload"));
        server.setValue(QStringLiteral("indexContentKey"), key);
        server.setValue(QStringLiteral("indexComputedAt"), int64_t(1000));
        server.setValue(QStringLiteral("indexPayloadVersion"), int64_t(1));
        server.setValue(QStringLiteral("indexQuality"), quality);
    }
};

TEST(BulkConflictMerge, TheLaterEditWinsAndEqualOrMissingEditsGoToTheServer)
{
    // The later time wins: 2000 against 1000 is local, 1000 against 2000 is not. A tie goes to the
    // server, and so does a pair with no times. One missing time counts as older, so local 1000
    // against none is newer, and none against 1000 is not.
    const struct {
        std::optional<int64_t> local;
        std::optional<int64_t> server;
        bool localNewer;
    } cases[] = { { 2000, 1000, true }, { 1000, 2000, false }, { 1000, 1000, false },
        { std::nullopt, std::nullopt, false }, { 1000, std::nullopt, true }, { std::nullopt, 1000, false } };
    for (const auto &c : cases) {
        Fixture f;
        if (c.local)
            f.local.setValue(QStringLiteral("editedAt"), CloudDate { *c.local });
        if (c.server)
            f.server.setValue(QStringLiteral("editedAt"), CloudDate { *c.server });
        EXPECT_EQ(BulkConflictMerge::localIsNewer(f.local, f.server), c.localNewer)
            << c.local.value_or(-1) << " vs " << c.server.value_or(-1);
    }
}

// ---- Local newer ----------------------------------------------------------------------------------

struct LocalNewerCase {
    const char *label;
    bool serverShared;
    bool rowAnnotated;
    // Says the row's annotations are unknown, which differs from having none: unknown must not
    // erase the server's.
    bool rowAnnotationsUnreadable;
    // Expected.
    bool picturesCopied;
    bool annotationsRemoved;
};

class LocalNewer : public ::testing::TestWithParam<LocalNewerCase> { };

// The local record holds pictures, a summary and an edit time; the server also has annotations, a
// name and index fields that the local side lacks. Those are cleared rather than left in place,
// with annotations the row cannot read as the exception.
TEST_P(LocalNewer, LocalValuesWinExceptOverSealedPicturesAndUnknownAnnotations)
{
    const LocalNewerCase c = GetParam();
    Fixture f;
    f.edits(2000, 1000);
    if (c.rowAnnotated)
        f.row.annotations = std::vector<Stroke> { penStroke() };
    f.row.annotationsUnreadable = c.rowAnnotationsUnreadable;
    f.local.setValue(kOriginal, localAsset("/local/o.png"));
    f.local.setValue(kThumbnail, localAsset("/local/t.jpg"));
    f.local.setValue(QStringLiteral("aiSummary"), QStringLiteral("local summary"));
    f.server.setValue(kOriginal, serverAsset("/server/sealed.png"));
    f.server.setValue(kThumbnail, serverAsset("/server/sealed.jpg"));
    f.server.setValue(kAnnotations, QStringLiteral("[server]"));
    f.server.setValue(QStringLiteral("generatedName"), QStringLiteral("server name"));
    // Every index key gets a value first, so a cleared key afterwards is the merge's doing. The
    // value itself does not matter here.
    for (const QString &key : SyncEngine::indexRecordKeys())
        f.server.setValue(key, int64_t(1));
    if (c.serverShared)
        f.server.setShareReference(CloudRecordID { QStringLiteral("share"), kZone });
    // Must follow the setup: it forgets the changes made so far, so what is marked as changed
    // later comes from the merge.
    f.settle();

    BulkConflictMerge::mergeLocalNewer(f.local, f.server, f.row);

    EXPECT_EQ(f.server.recordChangeTag(), QStringLiteral("server-tag"));
    EXPECT_EQ(f.server.valueAs<CloudDate>(QStringLiteral("editedAt")), CloudDate { 2000 });
    EXPECT_EQ(f.server.valueAs<QString>(QStringLiteral("aiSummary")), QStringLiteral("local summary"));
    EXPECT_TRUE(f.server.isAssignedNil(QStringLiteral("generatedName")))
        << "a value the row no longer has goes";
    // The local record sends no annotations in these cases. They are removed from the server's
    // record unless the row's are unreadable, even when the row holds a stroke.
    EXPECT_EQ(f.server.isAssignedNil(kAnnotations), c.annotationsRemoved);
    EXPECT_EQ(f.server.valueAs<CloudAsset>(kOriginal)->filePath == QStringLiteral("/local/o.png"),
        c.picturesCopied);
    EXPECT_EQ(f.server.valueAs<CloudAsset>(kThumbnail)->filePath == QStringLiteral("/local/t.jpg"),
        c.picturesCopied);
    for (const QString &key : SyncEngine::indexRecordKeys())
        EXPECT_EQ(f.server.isAssignedNil(key), true)
            << qPrintable(key) << ": the local record sends no payload";
}

// The pictures stay the server's when the record is shared and the row's annotations exist or are
// unreadable. Take away either half and the local files are copied: annotatedUnshared has the
// stroke but no share, sharedPlain the share but no stroke.
INSTANTIATE_TEST_SUITE_P(Rows, LocalNewer,
    ::testing::Values(LocalNewerCase { "plain", false, false, false, true, true },
        LocalNewerCase { "annotatedUnshared", false, true, false, true, true },
        LocalNewerCase { "sharedPlain", true, false, false, true, true },
        LocalNewerCase { "sharedAnnotated", true, true, false, false, true },
        LocalNewerCase { "sharedUnreadableAnnotations", true, false, true, false, false }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(BulkConflictMerge, LocalNewerOnASharedRecordDropsTheLocalPayload)
{
    Fixture f;
    f.edits(2000, 1000);
    // A payload is present locally here, unlike in the cases above. The share reference on the
    // server's record is enough to keep it out, though the test does not mark the row as shared.
    f.local.setValue(QStringLiteral("indexPayload"), QByteArray("local"));
    f.local.setValue(QStringLiteral("indexContentKey"), int64_t(3));
    f.server.setShareReference(CloudRecordID { QStringLiteral("share"), kZone });
    f.settle();
    BulkConflictMerge::mergeLocalNewer(f.local, f.server, f.row);
    for (const QString &key : SyncEngine::indexRecordKeys())
        EXPECT_TRUE(f.server.isAssignedNil(key)) << qPrintable(key);
}

// ---- Server wins: assets ------------------------------------------------------------------------------

struct AssetCase {
    const char *label;
    bool localOriginal;
    bool serverOriginal;
    bool serverThumbnail;
    bool serverShared;
    bool rowAnnotated;
    // Expected: which side's file each key names afterwards ("local", "server", none).
    std::optional<const char *> original;
    std::optional<const char *> thumbnail;
};

class ServerWinsAssets : public ::testing::TestWithParam<AssetCase> { };

TEST_P(ServerWinsAssets, TheServersRecordGainsOnlyWhatItLacks)
{
    const AssetCase c = GetParam();
    Fixture f;
    f.edits(1000, 2000);
    if (c.rowAnnotated)
        f.row.annotations = std::vector<Stroke> { penStroke() };
    if (c.localOriginal)
        f.local.setValue(kOriginal, localAsset("/local/o.png"));
    f.local.setValue(kThumbnail, localAsset("/local/t.jpg"));
    if (c.serverOriginal)
        f.server.setValue(kOriginal, serverAsset("/server/o.png"));
    if (c.serverThumbnail)
        f.server.setValue(kThumbnail, serverAsset("/server/t.jpg"));
    if (c.serverShared)
        f.server.setShareReference(CloudRecordID { QStringLiteral("share"), kZone });
    f.settle();

    const ConflictMergeEntry entry
        = BulkConflictMerge::mergeServerWins(f.local, f.server, f.row, std::nullopt);

    // Turns the path into the side's name. A key without an asset gives nullopt, so a picture left
    // out is told apart from one taken from either side.
    const auto side = [&](const QString &key) -> std::optional<std::string> {
        const auto asset = f.server.valueAs<CloudAsset>(key);
        if (!asset)
            return std::nullopt;
        return asset->filePath.startsWith(QStringLiteral("/local/")) ? "local" : "server";
    };
    // Converted to std::string so that text is compared, not the addresses of the literals.
    EXPECT_EQ(side(kOriginal), c.original ? std::optional<std::string>(*c.original) : std::nullopt);
    EXPECT_EQ(side(kThumbnail), c.thumbnail ? std::optional<std::string>(*c.thumbnail) : std::nullopt);
    EXPECT_EQ(entry.name, f.name);
    EXPECT_EQ(entry.recordIsShared, c.serverShared);
}

// originalAndThumbnailCopied lacks just the server's original, yet the thumbnail is replaced too,
// so the two pictures come from the same side. With an original on the server and no thumbnail,
// the gap alone is filled. A share whose row is annotated gains nothing, even with no picture at
// all: sealedShareWithoutThumbnailStaysWithout ends with neither.
INSTANTIATE_TEST_SUITE_P(Assets, ServerWinsAssets,
    ::testing::Values(
        AssetCase { "originalAndThumbnailCopied", true, false, true, false, false, "local", "local" },
        AssetCase { "onlyTheMissingThumbnail", true, true, false, false, false, "server", "local" },
        AssetCase { "nothingMissing", true, true, true, false, false, "server", "server" },
        AssetCase {
            "noLocalOriginalFillsTheThumbnail", false, false, false, false, false, std::nullopt, "local" },
        AssetCase { "sealedShareKeepsItsPictures", true, false, true, true, true, std::nullopt, "server" },
        AssetCase { "sealedShareWithoutThumbnailStaysWithout", true, false, false, true, true, std::nullopt,
            std::nullopt },
        AssetCase { "unannotatedShareIsSupplied", true, false, true, true, false, "local", "local" }),
    [](const auto &info) { return std::string(info.param.label); });

// ---- Server wins: index payload --------------------------------------------------------------------

struct PayloadCase {
    const char *label;
    bool rowShared;
    // The local payload's and the server's fit for the merged content; absent: none at all.
    std::optional<bool> localMatches;
    std::optional<bool> serverMatches;
    int64_t serverQuality;
    // Expected.
    enum class End { keepServer, attachLocal, drop } end;
};

class ServerWinsPayload : public ::testing::TestWithParam<PayloadCase> { };

TEST_P(ServerWinsPayload, ThePayloadThatDescribesTheMergedContentRides)
{
    const PayloadCase c = GetParam();
    Fixture f;
    f.edits(1000, 2000);
    // Has to come before the key is computed, because the annotations are part of it.
    f.server.setValue(kAnnotations, QStringLiteral("[]"));
    f.row.isShared = c.rowShared;
    const int64_t key = f.serverContentKey();
    // A misfit gets key + 1 here and key + 2 on the local side, so two misfits do not agree with
    // each other either.
    if (c.serverMatches)
        f.serverPayload(*c.serverMatches ? key : key + 1, c.serverQuality);
    f.settle();
    std::optional<SyncEngine::OutgoingIndexPayload> local;
    if (c.localMatches)
        local = SyncEngine::OutgoingIndexPayload { *c.localMatches ? key : key + 2, 500, 1, 5,
            QByteArray("local"), std::nullopt };

    const ConflictMergeEntry entry = BulkConflictMerge::mergeServerWins(f.local, f.server, f.row, local);

    switch (c.end) {
    case PayloadCase::End::keepServer:
        EXPECT_EQ(f.server.valueAs<QByteArray>(QStringLiteral("indexPayload")), QByteArray("server payload"));
        ASSERT_TRUE(entry.incomingIndex);
        EXPECT_EQ(entry.incomingIndex->contentKey, key);
        break;
    case PayloadCase::End::attachLocal:
        EXPECT_EQ(f.server.valueAs<QByteArray>(QStringLiteral("indexPayload")), QByteArray("local"));
        // The payload travels inline, so the asset form of it is cleared and the record does not
        // hold two.
        EXPECT_TRUE(f.server.isAssignedNil(QStringLiteral("indexPayloadAsset")));
        EXPECT_EQ(f.server.valueAs<int64_t>(QStringLiteral("indexQuality")), int64_t(5));
        EXPECT_FALSE(entry.incomingIndex);
        break;
    case PayloadCase::End::drop:
        // Also holds when the server never had these keys, as in nothingAnywhere: they are
        // assigned nil, not just left absent.
        for (const QString &k : SyncEngine::indexRecordKeys())
            EXPECT_TRUE(f.server.isAssignedNil(k)) << qPrintable(k);
        EXPECT_FALSE(entry.incomingIndex);
        break;
    }
    // Checked for each outcome: the entry reports the merged annotations whether or not a payload
    // survives.
    EXPECT_EQ(entry.annotationsJSON, QStringLiteral("[]"));
}

// A right key comes first, quality second. With both keys right, server quality 9 beats the local
// 5 and 1 loses to it; with a wrong key, 9 does not help. A shared row drops even a matching
// payload of quality 9.
INSTANTIATE_TEST_SUITE_P(Payloads, ServerWinsPayload,
    ::testing::Values(
        PayloadCase { "onlyServerMatches", false, std::nullopt, true, 0, PayloadCase::End::keepServer },
        PayloadCase { "localMatchesBetterServer", false, true, true, 9, PayloadCase::End::keepServer },
        PayloadCase { "localMatchesLowerServer", false, true, true, 1, PayloadCase::End::attachLocal },
        PayloadCase { "onlyLocalMatches", false, true, false, 9, PayloadCase::End::attachLocal },
        PayloadCase { "neitherMatches", false, false, false, 9, PayloadCase::End::drop },
        PayloadCase { "nothingAnywhere", false, std::nullopt, std::nullopt, 0, PayloadCase::End::drop },
        PayloadCase { "sharedRowCarriesNone", true, std::nullopt, true, 9, PayloadCase::End::drop }),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
