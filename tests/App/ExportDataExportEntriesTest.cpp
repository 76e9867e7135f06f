// The entry rules for screenshots the generated library does not cover (a stroke of an unknown
// tool, a thumbnail that does not decode, an original without extension, the recovery pass's
// step), and the model's own rules: one export per model, equal phases announced once.

#include "Core/Sha256.h"
#include "ExportArchiveReaders.h"
#include "ExportLibrarySupport.h"
#include "tessaly/Export/DataExportEntries.h"
#include "tessaly/Export/DataExportModel.h"
#include "tessaly/Export/ZipArchiveWriter.h"

#include "../Persistence/AppDatabaseTestSupport.h"
#include "tests/support/TaskWait.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// Takes screenshots from a small generated library, changes one property of each, writes its
// entries into a real zip and compares the returned file names or the archive's content with what
// the rule expects. The helper fills in the screen description the way the tests need it and gives
// every archive its own numbered name, so the latest one can be reopened through the counter. The
// directory has to be declared before the library, which is built inside it during construction.
// The last test leaves archives aside and drives the export model alone, counting phase signals
// and reads of the selection.
class ExportDataExportEntries : public ::testing::Test {
protected:
    std::vector<QString> entriesOf(const Screenshot &s, bool isOriginal = true)
    {
        ZipArchiveWriter writer(dir.filePath(QStringLiteral("a%1.zip").arg(++archives)));
        DataExportEntries::Screen screen;
        screen.screenshot = s;
        screen.folder = DataExportEntries::folderName(s);
        // The original path is dereferenced unchecked, so a screenshot passed in must have one,
        // even if the file it names no longer exists.
        const DataExportEntries::LocalFiles local = DataExportEntries::localOriginalFiles(*s.originalPath);
        screen.original = local.original;
        screen.edited = local.edited;
        screen.isOriginal = isOriginal;
        screen.hasRedactions = s.hasRedactions();
        screen.now = QDateTime::currentDateTimeUtc();
        std::vector<QString> files = DataExportEntries::writeScreenshotEntries(screen, writer);
        // The archive has to be finished before a test opens it by name; a zip's directory of
        // entries comes at its end.
        writer.finish();
        return files;
    }

    QTemporaryDir dir;
    GeneratedExportLibrary library { dir.filePath(QStringLiteral("lib")), 10 };
    int archives = 0;
};

TEST_F(ExportDataExportEntries, RulesBeyondTheGeneratedKinds)
{
    // A copy, so new annotations or paths don't reach the library's own list. The files on disk
    // are shared, though, and the thumbnail overwritten further down stays overwritten until the
    // test ends.
    Screenshot unknownTool = library.screenshots[0];
    const Result<JsonValue> json = parseJson(strokeJson("laser").toUtf8());
    ASSERT_TRUE(json.ok());
    const Result<Stroke> laser = Stroke::fromJson(json.value());
    ASSERT_TRUE(laser.ok());
    unknownTool.annotations = std::vector<Stroke> { laser.value() };
    EXPECT_TRUE(entriesOf(unknownTool).empty()) << "withheld: it may be a newer version's redaction";

    Screenshot badThumbnail = library.screenshots[2]; // pen strokes
    QFile thumb(*badThumbnail.thumbnailPath);
    ASSERT_TRUE(thumb.open(QIODevice::WriteOnly | QIODevice::Truncate));
    thumb.write("not an image");
    thumb.close();
    // The unreadable thumbnail costs only its own entry; the original and the annotated picture
    // still follow in their usual order.
    EXPECT_EQ(entriesOf(badThumbnail),
        (std::vector<QString> { QStringLiteral("original.png"), QStringLiteral("annotated.png") }));

    Screenshot noExtension = library.screenshots[0];
    // The content is the same file as before and only the name lost its extension, so the entry
    // name "original.png" can't have been taken from the path.
    const QString bare = library.file(QStringLiteral("bare"));
    ASSERT_TRUE(QFile::copy(*noExtension.originalPath, bare));
    noExtension.originalPath = bare;
    EXPECT_EQ(entriesOf(noExtension),
        (std::vector<QString> { QStringLiteral("thumbnail.png"), QStringLiteral("original.png") }));
}

TEST_F(ExportDataExportEntries, TheThumbnailEntryHoldsPNGBytes)
{
    // The eight signature bytes that open every PNG file, in the hex form the Python report uses
    // for its "head" field.
    const QString pngHead = QStringLiteral("89504e470d0a1a0a");
    Screenshot jpeg = library.screenshots[0];
    // The explicit format overrides whatever extension the path has, so the file holds JPEG data
    // even under another name.
    QImage(32, 20, QImage::Format_RGB32).save(*jpeg.thumbnailPath, "JPG"); // as the library keeps them
    Screenshot png = library.screenshots[5]; // private, otherwise plain: a PNG thumbnail
    QFile stored(*png.thumbnailPath);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Hashed before the export, so an equal digest in the archive proves a byte for byte copy; a
    // re-encoded PNG would pass the signature check but could differ here.
    const QString storedDigest = QString::fromLatin1(Sha256::hash(stored.readAll()).toHex());
    Screenshot broken = library.screenshots[6]; // original missing: the thumbnail alone
    QFile thumb(*broken.thumbnailPath);
    ASSERT_TRUE(thumb.open(QIODevice::WriteOnly | QIODevice::Truncate));
    thumb.write("not an image");
    thumb.close();
    const struct {
        const char *what;
        Screenshot screenshot;
        bool thumbnail;
        QString digest; // of the entry, when it is the stored file itself
    } cases[] = {
        { "JPEG thumbnail: re-encoded", jpeg, true, {} },
        { "PNG thumbnail: copied", png, true, storedDigest },
        { "thumbnail that does not decode: left out", broken, false, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<QString> files = entriesOf(c.screenshot, !c.screenshot.editedAt);
        // The thumbnail is written first when there is one, so looking at the front entry is
        // enough.
        EXPECT_EQ(!files.empty() && files.front() == QStringLiteral("thumbnail.png"), c.thumbnail);
        // The counter still holds the number that the helper call just above used, so this opens
        // that case's archive. Another helper call in between would make it read the wrong one.
        const auto report = pythonZipRead(dir.filePath(QStringLiteral("a%1.zip").arg(archives)));
        ASSERT_TRUE(report);
        for (const JsonValue &e : *report->find(u"entries")->toArray()) {
            // Entry names in the archive carry the screenshot's folder in front, unlike the bare
            // names the helper returns.
            if (!e.find(u"name")->toString()->endsWith(QStringLiteral("/thumbnail.png")))
                continue;
            EXPECT_EQ(e.find(u"head")->toString(), pngHead);
            if (!c.digest.isEmpty())
                EXPECT_EQ(e.find(u"sha256")->toString(), c.digest);
        }
    }
}

TEST_F(ExportDataExportEntries, TheRecoveryStepWritesNoOriginalUnderARedaction)
{
    const Screenshot redacted = library.screenshots[3];
    const Screenshot pen = library.screenshots[2];
    ZipArchiveWriter writer(dir.filePath(QStringLiteral("r.zip")));
    auto step = [&](const Screenshot &s, bool annotatedWritten) {
        DataExportEntries::Screen screen;
        screen.screenshot = s;
        screen.folder = DataExportEntries::folderName(s);
        // Both calls get the same existing picture as the fetched original, so the different
        // results come from the screenshot and the flag alone.
        screen.original = library.file(QStringLiteral("shot-0.png"));
        screen.isOriginal = !s.editedAt;
        screen.hasRedactions = s.hasRedactions();
        screen.now = QDateTime::currentDateTimeUtc();
        return DataExportEntries::writeFetchedOriginal(screen, writer, annotatedWritten);
    };
    // The redacted screenshot does have an original at hand, yet only the flattened picture goes
    // in. The pen strokes hide nothing, and with the annotated picture already written, just the
    // original is added.
    EXPECT_EQ(step(redacted, false), std::vector<QString> { QStringLiteral("annotated.png") });
    EXPECT_EQ(step(pen, true), std::vector<QString> { QStringLiteral("original.png") });
    writer.finish();
}

TEST(ExportDataExportModel, OneExportPerModelAndEqualPhasesAnnouncedOnce)
{
    QTemporaryDir dir;
    // Counts how often the model asks for the selection, which shows how many exports really
    // began.
    int reads = 0;
    DataExportModel::Inputs inputs;
    inputs.exportableScreenshots = [&reads]() -> QCoro::Task<DataExportSelection> {
        ++reads;
        co_return DataExportSelection {};
    };
    inputs.exportsFolder = dir.filePath(QStringLiteral("exports"));
    DataExportModel model;
    QSignalSpy changes(&model, &DataExportModel::phaseChanged);
    model.cancel(); // before start: nothing
    model.setPhase(DataExportModel::Phase::exporting(3, 10, false));
    model.setPhase(DataExportModel::Phase::exporting(3, 10, false));
    // The spy was attached before the cancel, so the single signal also shows that cancelling an
    // unstarted model announces nothing.
    EXPECT_EQ(changes.count(), 1);
    model.setPhase(DataExportModel::Phase::preparing());
    model.start(inputs);
    // The second start comes while the first export may still be under way and must not ask for
    // the selection again.
    model.start(inputs);
    ASSERT_TRUE(processEventsUntil([&] { return !model.phase().isRunning(); }));
    // An empty selection is a normal end and gives the completed phase, not a failure.
    EXPECT_EQ(model.phase().kind, DataExportModel::Phase::Kind::completed);
    model.cancel(); // after the end: completed stays
    model.start(inputs);
    // Three starts, one read: a finished model is not reusable, and a new export needs a new
    // model.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(model.phase().kind, DataExportModel::Phase::Kind::completed);
}

} // namespace
} // namespace tessaly::test
