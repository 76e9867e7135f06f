/*
 * Turns screenshots into files for copying, sharing and dragging, and checks which image each
 * route may hand out. The batch test uses a fake exporter to observe order and concurrency, while
 * the tests on real files write images into a temporary folder. Those tests point XDG_RUNTIME_DIR
 * at that folder and put it back afterwards; the variable belongs to the whole process. A rule
 * that runs through several tests is that a screenshot with a redaction leaves only as a rendered
 * image, never as its plain original. The rest covers file names, the images a feed cell may try,
 * the filter for dropped files and the notice after a batch copy.
 */
#include "../Persistence/AppDatabaseTestSupport.h"

#include "tessaly/Feed/FeedCellImageSource.h"
#include "tessaly/Feed/FeedFileExport.h"
#include "tessaly/Feed/FeedRows.h"
#include "tessaly/Feed/FeedScreen.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tessaly::test {
namespace {

Stroke redaction()
{
    return Stroke(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.5, 0.5, 1 } }, CodableColor {}, 2,
        Stroke::Tool::redact);
}

TEST(FeedExport, TwentyOfTwentyFiveInBatchesOfFourInListOrder)
{
    std::vector<Screenshot> shots;
    for (int n = 1; n <= 25; ++n)
        shots.push_back(sampleScreenshot(n));
    std::atomic<int> running { 0 };
    std::atomic<int> mostAtOnce { 0 };
    std::mutex lock;
    // Filled in the order the exports begin. Within a batch that order is free, but item 5 has to
    // sit at index 4 to 7: (5 - 1) / 4 and 4 / 4 both give batch 1.
    std::vector<int> started;
    // Called from several threads at once, hence the atomics and the lock around the vector.
    const FeedFileExport::PerItemExport perItem = [&](const Screenshot &shot) -> std::optional<QString> {
        const int now = ++running;
        int seen = mostAtOnce.load();
        // Raises the recorded maximum without a lock. When another thread gets in first, the
        // failed exchange reloads seen, and the loop ends once seen is at least now.
        while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) { }
        // In the braced text form of a QUuid the last group of twelve digits starts at position
        // 25. The sample ids carry n there in decimal.
        const int n = shot.id().toString().mid(25, 12).toInt();
        {
            std::lock_guard guard(lock);
            started.push_back(n);
        }
        // Later items of a batch finish first.
        QThread::msleep(uint64_t(8 - n % 4 * 2));
        --running;
        if (n == 7)
            return std::nullopt; // could not be prepared
        return QStringLiteral("/exports/%1.png").arg(n);
    };
    // Waits for the whole batch run, so the locals that perItem captured by reference outlive
    // every call to it.
    FeedFileExport::BatchResult result = wait(FeedFileExport::exportImageFiles(shots, perItem));
    // All 25 count as attempted, although only the first 20 are exported and 5 overflow. Item 7
    // fails, which leaves 19 files.
    EXPECT_EQ(result.attempted, 25);
    EXPECT_EQ(result.overflow, 5);
    EXPECT_EQ(result.failed, 1);
    ASSERT_EQ(result.files.size(), 19u);
    EXPECT_EQ(result.files.front(), QStringLiteral("/exports/1.png"));
    // Item 7 leaves no gap, so index 6 holds file 8. Items 1, 2 and 3 sleep 6, 4 and 2 ms, yet the
    // files must come back in list order and not in the order they finish.
    EXPECT_EQ(result.files[6], QStringLiteral("/exports/8.png"));
    EXPECT_EQ(result.files.back(), QStringLiteral("/exports/20.png"));
    EXPECT_LE(mostAtOnce.load(), 4);
    // A batch starts only after the previous one finished.
    for (size_t i = 0; i < started.size(); ++i)
        EXPECT_EQ((started[i] - 1) / 4, int(i / 4)) << "item " << started[i];

    // An empty list has to give a finished result with all counts at zero, not a wait that never
    // ends.
    const auto empty = wait(FeedFileExport::exportImageFiles({}, perItem));
    EXPECT_TRUE(empty.files.empty());
    EXPECT_EQ(empty.attempted + empty.overflow + empty.failed, 0);
}

TEST(FeedExport, ExportNamesNeverLeaveTheirFolder)
{
    // One ordinary name, then names with reserved characters, with steps to a parent folder, with
    // a leading dot and with a control character.
    for (const QString &generated : { QStringLiteral("Receipt.png"), QStringLiteral("a:b*c?d|e\"f<g>h%i.png"),
             QStringLiteral("../../etc/passwd"), QStringLiteral(".hidden"), QStringLiteral("tab\there") }) {
        Screenshot shot = sampleScreenshot(1);
        shot.generatedName = generated;
        const auto name = FeedRows::exportFileName(shot);
        ASSERT_TRUE(name.has_value());
        EXPECT_FALSE(name->contains(QLatin1Char('/')));
        EXPECT_FALSE(name->startsWith(QLatin1Char('.')));
        for (const QChar c : QStringLiteral("\\:*?\"<>|%\t"))
            EXPECT_FALSE(name->contains(c)) << name->toStdString();
    }
}

TEST(FeedExport, RealFilesAreWrittenBelowThePrivateFolderAndRedactionsAreNeverCopiedPlain)
{
    QTemporaryDir dir;
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    // The guard also runs when an ASSERT leaves the test early. It is declared after dir, so the
    // variable is restored before the folder is removed.
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtimeDir); });
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    const QString original = dir.filePath(QStringLiteral("original.png"));
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(original));

    Screenshot plain = sampleScreenshot(1);
    plain.originalPath = original;
    // A name with path steps in it: the copy must still land below the private folder, as the
    // prefix check shows.
    plain.generatedName = QStringLiteral("../../etc/passwd");
    const auto copy = FeedFileExport::exportImageFile(plain);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(copy->startsWith(dir.path())) << copy->toStdString();
    EXPECT_TRUE(copy->contains(QStringLiteral("TessalyShareExports")));
    EXPECT_TRUE(QFile::exists(*copy));

    // The same screenshot with one redaction takes the other route: it is rendered to a PNG under
    // TessalyDragExports instead of being copied to TessalyShareExports.
    Screenshot annotated = plain;
    annotated.annotations = std::vector<Stroke> { redaction() };
    const auto rendered = FeedFileExport::exportImageFile(annotated);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_TRUE(rendered->contains(QStringLiteral("TessalyDragExports")));
    EXPECT_TRUE(rendered->endsWith(QStringLiteral(".png")));
    EXPECT_EQ(FeedFileExport::exportImageFile(annotated), rendered) << "an unchanged screenshot keeps its path";
    // A redacted screenshot is never handed out as a plain copy.
    EXPECT_FALSE(FeedFileExport::exportCopyWithReadableName(annotated).has_value());

    Screenshot unreadable = plain;
    // Strokes that cannot be read cannot be drawn in, and one of them might be a redaction, so no
    // file is given out at all.
    unreadable.annotationsUnreadable = true;
    EXPECT_FALSE(FeedFileExport::exportImageFile(unreadable).has_value());

    std::unique_ptr<QMimeData> data(FeedFileExport::clipboardData({ *copy, *rendered }));
    EXPECT_EQ(data->urls().size(), 2);
    // The format GNOME's file manager reads: the action on the first line, then one file url per
    // line.
    EXPECT_TRUE(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\nfile://"));
}

TEST(FeedExport, TheSingleShareTakesThePlainOriginalTheBatchItsEditedBackground)
{
    QTemporaryDir dir;
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtimeDir); });
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    const auto write = [&](const QString &name, Qt::GlobalColor color) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(color);
        EXPECT_TRUE(image.save(dir.filePath(name)));
        return dir.filePath(name);
    };
    Screenshot shot = sampleScreenshot(1);
    shot.originalPath = write(QStringLiteral("shot.png"), Qt::white);
    // No field of the screenshot names this file; it is found by its name beside the original.
    // White against black then tells which of the two an export used.
    write(QStringLiteral("shot.bg.png"), Qt::black);
    // With no file this gives an invalid colour, which equals neither white, black nor red, so a
    // missing export fails the comparison.
    const auto colourOf
        = [](const std::optional<QString> &file) { return file ? QImage(*file).pixelColor(0, 0) : QColor(); };

    const auto shared = FeedFileExport::shareExportFile(shot);
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(shared->contains(QStringLiteral("TessalyShareExports"))) << shared->toStdString();
    EXPECT_EQ(colourOf(shared), QColor(Qt::white));
    EXPECT_EQ(colourOf(FeedFileExport::exportImageFile(shot)), QColor(Qt::black));

    // With the original gone nothing is shared (a missing file would fail in the other program);
    // with only a thumbnail, a copy of it: the library's own file is never handed out.
    Screenshot gone = shot;
    gone.originalPath = dir.filePath(QStringLiteral("gone.png"));
    EXPECT_FALSE(FeedFileExport::shareExportFile(gone).has_value());
    Screenshot thumbOnly = sampleScreenshot(2);
    thumbOnly.thumbnailPath = write(QStringLiteral("thumb.png"), Qt::red);
    const auto thumb = FeedFileExport::shareExportFile(thumbOnly);
    ASSERT_TRUE(thumb.has_value());
    // The path must differ while the colour below stays the same, which shows a copy rather than
    // the library's own file.
    EXPECT_NE(*thumb, *thumbOnly.thumbnailPath);
    EXPECT_EQ(colourOf(thumb), QColor(Qt::red));

    // Annotations are drawn in, as for every other export.
    Screenshot annotated = shot;
    annotated.annotations = std::vector<Stroke> { redaction() };
    const auto rendered = FeedFileExport::shareExportFile(annotated);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_TRUE(rendered->contains(QStringLiteral("TessalyDragExports")));
}

TEST(FeedExport, CellsOfRedactedScreenshotsNeverFallBackToTheOriginal)
{
    Screenshot shot = sampleScreenshot(1);
    shot.thumbnailPath = QStringLiteral("/t.png");
    shot.originalPath = QStringLiteral("/o.png");
    // Only the list of paths is checked, thumbnail first, so neither file has to exist.
    EXPECT_EQ(FeedCellImageSource::forScreenshot(shot).candidates,
        (std::vector<QString> { QStringLiteral("/t.png"), QStringLiteral("/o.png") }));
    shot.annotations = std::vector<Stroke> { redaction() };
    // One redaction removes the original from the list. When the thumbnail cannot be loaded, the
    // cell then has nothing to fall back to that would show the covered part.
    EXPECT_EQ(FeedCellImageSource::forScreenshot(shot).candidates, (std::vector<QString> { QStringLiteral("/t.png") }));
    shot.annotationsUnreadable = true;
    EXPECT_TRUE(FeedCellImageSource::forScreenshot(shot).blocked);
    EXPECT_TRUE(FeedCellImageSource::forScreenshot(shot).candidates.empty());
}

TEST(FeedExport, DropsFromOurOwnExportFolderAreComparedByWholeComponents)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("TessalyDragExports/x"));
    QDir(dir.path()).mkpath(QStringLiteral("TessalyDragExports2"));
    const QString ours = dir.filePath(QStringLiteral("TessalyDragExports/x/a.png"));
    // This path begins with the same text as our own folder, so a plain prefix test would wrongly
    // drop it. The web url is left out as well, since it is no local file.
    const QString neighbour = dir.filePath(QStringLiteral("TessalyDragExports2/b.png"));
    for (const QString &path : { ours, neighbour }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QStringList kept = FeedScreen::filesToImport(
        { QUrl::fromLocalFile(ours), QUrl::fromLocalFile(neighbour), QUrl(QStringLiteral("https://x/y.png")) },
        dir.filePath(QStringLiteral("TessalyDragExports")));
    EXPECT_EQ(kept, QStringList { neighbour });
}

TEST(FeedExport, BatchCopyNotices)
{
    EXPECT_FALSE(FeedScreen::makeBatchCopyNotice(3, 3, 0, 0).has_value());
    // The arguments are copied, attempted, over the limit and failed, and here 18 + 5 + 2 = 25.
    // Each of the last two adds its own paragraph when it is not zero; with both at zero there is
    // no notice.
    const auto both = FeedScreen::makeBatchCopyNotice(18, 25, 5, 2);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->title, QStringLiteral("Copied 18 of 25 Screenshots"));
    EXPECT_EQ(both->message,
        QStringLiteral("Only 20 screenshots can be copied at once. Select the remaining 5 and copy again.\n\n"
                       "2 screenshots couldn't be prepared and were left out."));
    // A single failure takes the singular wording, and without overflow the sentence about the
    // limit is gone.
    EXPECT_EQ(FeedScreen::makeBatchCopyNotice(2, 3, 0, 1)->message,
        QStringLiteral("1 screenshot couldn't be prepared and was left out."));
}

} // namespace
} // namespace tessaly::test
