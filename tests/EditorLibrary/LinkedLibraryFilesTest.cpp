// A cloud container on the library's disk stores the library's files under second names of the
// same files, and another machine's library on that disk takes the assets the same way. Every
// writer of a library file must therefore put new bytes under its name by renaming a new file
// over it, never by writing into the file: the asset and the other machine's screenshot would
// change with it. Each writer of a screenshot's files runs here after such an upload.

#include "tests/App/StoreEditsFakes.h"

#include "Core/FileLink.h"
#include "Platform/Cloud/ContainerAssetFiles.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/FileStore/FileStore.h"
#include "tests/support/FileIdentity.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace tessaly::test {
namespace {

using SaveResult = ScreenshotStore::AnnotationSaveResult;
using Summary = ScreenshotStore::RestoreOriginalSummary;

QCoro::Task<> endShare(std::shared_ptr<AppDatabase> database, QUuid id)
{
    auto write = database->dbWriter().write([id](SqlConnection &db) {
        return db.execute(
            QStringLiteral("UPDATE screenshot SET sharedOut = 0, isShared = 0 WHERE id = ?"), id);
    });
    co_await write;
}

class LinkedLibraryFilesTest : public EditsTest {
protected:
    void SetUp() override
    {
        EditsTest::SetUp();
        f->makeStore([this](ScreenshotStore::Services &services) { services.fileStore = fileStore.get(); });
        f->store->hooks.stopSharing = [db = f->library->database](QUuid id) { return endShare(db, id); };
    }

    struct Shared {
        CloudAsset asset;
        QByteArray bytes;
        QString otherMachine;
    };

    // The upload of the screenshot's files and another machine's download of them: both linked.
    void upload(const Screenshot &s)
    {
        for (const QString &file : { *s.originalPath, *s.thumbnailPath, *s.hiThumbPath }) {
            auto stored = container.store(file);
            ASSERT_TRUE(stored.ok());
            ASSERT_TRUE(sameFile(file, stored->filePath)) << "the upload linked the library's file";
            const QString download = machines.filePath(QFileInfo(file).fileName());
            ASSERT_TRUE(FileLink::link(QFile::encodeName(stored->filePath), QFile::encodeName(download)));
            shared.push_back({ stored.value(), fileBytes(file), download });
        }
    }

    void expectSharedFilesUnchanged(const char *after)
    {
        for (const Shared &file : shared) {
            EXPECT_EQ(fileBytes(file.asset.filePath), file.bytes) << after;
            EXPECT_TRUE(container.matches(file.asset.sha256)) << after;
            EXPECT_EQ(fileBytes(file.otherMachine), file.bytes) << after;
        }
    }

    SaveResult save(const Screenshot &s, std::vector<Stroke> strokes, bool sealConfirmed = false,
        std::optional<QString> stagedBase = std::nullopt)
    {
        return wait(f->store->saveAnnotations(s.id(), std::move(strokes), false, sealConfirmed, stagedBase));
    }

    QTemporaryDir machines;
    ContainerAssetFiles container { machines.path(), 64 << 20 };
    std::vector<Shared> shared;
};

TEST_F(LinkedLibraryFilesTest, EditsRedactionsRestoresAndNewContentLeaveTheSharedFilesAsTheyWere)
{
    const QString localId = QStringLiteral("capture-linked");
    const Screenshot s = ingest(secretImage(), Screenshot::Source::macos, localId);
    ASSERT_TRUE(s.hiThumbPath);
    upload(s);

    ASSERT_EQ(save(s, { penStroke() }), SaveResult::saved());
    expectSharedFilesUnchanged("an annotation");
    const Result<QString> base = EditedBaseFile::stage(*s.originalPath, encoded(secretImage(400, 300, 7)));
    ASSERT_TRUE(base.ok());
    ASSERT_EQ(save(s, { penStroke() }, false, base.value()), SaveResult::saved());
    expectSharedFilesUnchanged("an edit with a new background");
    exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), s.id());
    ASSERT_EQ(save(s, { redactionStroke(Stroke::RedactStyle::solid) }, true), SaveResult::saved());
    EXPECT_NE(fileBytes(*s.originalPath), shared.front().bytes) << "the redaction replaced the original";
    expectSharedFilesUnchanged("a redaction");
    ASSERT_EQ(wait(f->store->restoreOriginal(s.id())), Summary::restored);
    expectSharedFilesUnchanged("a restore");
    // New content for the same source file: the row's files are replaced in place.
    ingest(secretImage(400, 300, 9), Screenshot::Source::macos, localId);
    EXPECT_NE(fileBytes(*s.originalPath), shared.front().bytes) << "the new content replaced the original";
    expectSharedFilesUnchanged("new content");
}

} // namespace
} // namespace tessaly::test
