// The composition root builds the import of the desktop's screenshots, starts it at launch once
// onboarding is done (or when the user finishes it) and offers its file import for opened files:
// files in the user's (temporary) screenshot folder, and a file saved there later, become rows.

#include "ShellTestSupport.h"
#include "tests/Ingestion/IngestionTestSupport.h"

#include "Ingestion/FolderWatcher.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Power/FakePowerStateSource.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Shell/AppSceneObjects.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/UIKit/UploadProgressSource.h"
#include "tests/support/RecordedLogLines.h"

#include <QRegularExpression>
#include <QtEndian>

#include <zlib.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// The user's pictures folder points at a temporary folder with a Screenshots folder inside.
class TemporaryPictures {
public:
    TemporaryPictures()
    {
        qputenv("XDG_PICTURES_DIR", dir.path().toUtf8());
        QDir(dir.path()).mkdir(QStringLiteral("Screenshots"));
    }
    ~TemporaryPictures() { qunsetenv("XDG_PICTURES_DIR"); }
    QString screenshots() const { return dir.filePath(QStringLiteral("Screenshots")); }

    QTemporaryDir dir;
};

class ShellImportWiringTest : public ::testing::Test {
protected:
    void start()
    {
        AppServices::Dependencies d = f.dependencies();
        d.importCoordinator = nullptr;
        d.makeImportCoordinator = [this](ScreenshotStore &store, FileStore &files) {
            ImportAssembly::Options options;
            options.settingsFile = f.dir.filePath(QStringLiteral("import.ini"));
            options.thermal = &thermal;
            options.power = &power;
            return std::make_unique<ImportAssembly>(store, files, f.clock, options);
        };
        f.services = std::make_unique<AppServices>(std::move(d));
        f.makeDelegate();
        wait(f.services->start(f.delegate.get()));
    }
    ImportCoordinator *coordinator() { return dynamic_cast<ImportCoordinator *>(f.services->importCoordinator()); }
    int64_t rowCount()
    {
        return wait(f.services->database()->dbWriter().read([](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\"")).value_or(-1);
        }));
    }
    bool advanceUntil(const std::function<bool()> &condition)
    {
        return test::processEventsUntil([&] {
            f.clock.advance(FolderWatcher::quietTime);
            return condition();
        });
    }

    TemporaryPictures pictures;
    FakeThermalStateSource thermal;
    FakePowerStateSource power;
    ShellFixture f;
};

TEST_F(ShellImportWiringTest, AtLaunchTheScreenshotFolderIsImportedAndAFileSavedLaterBecomesARow)
{
    writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(40, 30, 1));
    writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-05-00.png"), png(40, 30, 2));
    f.isTestHost = false;
    f.settings->setDesktopOnboardingDone(true);
    start();

    ImportCoordinator *import = coordinator();
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(f.delegate->importCoordinator, import);
    EXPECT_EQ(f.services->openedFilesImporter(), static_cast<OpenedFilesImporter *>(import));
    EXPECT_TRUE(power.started);
    ASSERT_TRUE(advanceUntil([&] { return import->initialScanComplete() && rowCount() == 2; }));

    writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-10-00.png"), png(40, 30, 3));
    ASSERT_TRUE(advanceUntil([&] { return rowCount() == 3; }));
    const auto macRows = wait(f.services->database()->dbWriter().read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\" WHERE \"source\" = 'macos'"))
            .value_or(-1);
    }));
    EXPECT_EQ(macRows, 3) << "the desktop's own screenshots keep the desktop as their source";

    // The services' stop lets go of the import before the store.
    f.services->stop();
    EXPECT_EQ(f.services->importCoordinator(), nullptr);
    EXPECT_EQ(f.delegate->importCoordinator, nullptr);
}

// A PNG of `width` x `height` whose every row is the same: a few hundred kilobytes that decode to
// hundreds of megabytes. Grey (8-bit grey) or bars (8-bit RGB, coloured stripes).
QByteArray hugePng(int width, int height, bool bars)
{
    const auto chunk = [](QByteArray &png, const char *type, const QByteArray &data) {
        const quint32 length = qToBigEndian(quint32(data.size()));
        png.append(reinterpret_cast<const char *>(&length), 4);
        const QByteArray body = QByteArray(type, 4) + data;
        png.append(body);
        const quint32 crc = qToBigEndian(
            quint32(::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
        png.append(reinterpret_cast<const char *>(&crc), 4);
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8;
    header[9] = bars ? 2 : 0;
    const int channels = bars ? 3 : 1;
    QByteArray row(1 + width * channels, '\0');
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c)
            row[1 + x * channels + c] = char(bars ? ((x / 50 + c) % 3) * 120 : 128);
    }
    z_stream z {};
    deflateInit(&z, Z_BEST_SPEED);
    QByteArray compressed;
    QByteArray out(1 << 16, '\0');
    for (int y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef *>(row.data());
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            compressed.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", {});
    return png;
}

TEST_F(ShellImportWiringTest, AHugePictureEndsAsARowWithBothThumbnailsOrAsAnUnreadableImage)
{
    // Decoded at four bytes a pixel, 10000 x 10000 takes 381 MiB, over the one decode limit of
    // the import and the thumbnails: refused at the import, never kept without a picture to show.
    // 8000 x 8000 takes 244 MiB, under it: a row with both thumbnails.
    struct Case {
        const char *name;
        int side;
        bool bars;
        bool kept;
    };
    const std::vector<Case> cases {
        { "grey 10000", 10000, false, false },
        { "bars 10000", 10000, true, false },
        { "grey 8000", 8000, false, true },
    };
    for (size_t i = 0; i < cases.size(); ++i)
        writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-0%1-00.png").arg(i),
            hugePng(cases[i].side, cases[i].side, cases[i].bars));
    RecordedLogLines log;
    f.isTestHost = false;
    f.settings->setDesktopOnboardingDone(true);
    start();
    ImportCoordinator *import = coordinator();
    ASSERT_NE(import, nullptr);
    const auto rowsOf = [&](int side, bool pictured) {
        return wait(f.services->database()->dbWriter().read([side, pictured](SqlConnection &db) {
            return db
                .fetchOne<int64_t>(
                    QStringLiteral("SELECT COUNT(*) FROM \"screenshot\" WHERE \"width\" = ?%1")
                        .arg(pictured ? QStringLiteral(" AND \"thumbnailPath\" IS NOT NULL AND "
                                                       "\"hiThumbPath\" IS NOT NULL")
                                      : QString()),
                    side)
                .value_or(-1);
        }));
    };
    ASSERT_TRUE(advanceUntil([&] { return import->initialScanComplete() && rowsOf(8000, true) == 1; }))
        << "the picture under the limit is a row with both thumbnails";
    for (const Case &c : cases) {
        if (!c.kept)
            EXPECT_EQ(rowsOf(c.side, false), 0) << c.name;
    }
    EXPECT_EQ(rowCount(), 1);
    const QStringList refused = log.linesStartingWith(QStringLiteral("scan: skipped"));
    EXPECT_EQ(refused.filter(QStringLiteral("not a readable image")).size(), 2)
        << refused.join(u'\n').toStdString();
    EXPECT_FALSE(log.containsSince(0, QStringLiteral("generation failed")));
}

TEST_F(ShellImportWiringTest, BeforeOnboardingIsDoneNothingIsImportedUntilTheUserFinishesIt)
{
    writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(40, 30, 1));
    f.isTestHost = false;
    start();
    ImportCoordinator *import = coordinator();
    ASSERT_NE(import, nullptr);
    drainEvents();
    EXPECT_FALSE(import->started());
    EXPECT_EQ(rowCount(), 0);

    f.delegate->onboardingFinished();
    ASSERT_TRUE(advanceUntil([&] { return import->initialScanComplete() && rowCount() == 1; }));
}

// Files that keep arriving in the screenshot folder: the tray's line counts what was found so far
// and goes on saying "importing" until the last of them is in; none is left behind.
TEST_F(ShellImportWiringTest, FilesArrivingInBatchesAreOneImportCountedAsTheyAreFound)
{
    f.isTestHost = false;
    f.settings->setDesktopOnboardingDone(true);
    start();
    ImportCoordinator *import = coordinator();
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(advanceUntil([&] { return import->initialScanComplete(); }));
    QStringList lines;
    QObject::connect(import, &ImportCoordinator::progressChanged, [&] {
        const QString line = TrayPanelWiring::importActivityLine(*import);
        if (lines.isEmpty() || lines.constLast() != line)
            lines << line;
    });
    const auto writeBatch = [&](int first, int count) {
        for (int n = first; n < first + count; ++n)
            writeFile(pictures.screenshots(),
                QStringLiteral("Screenshot from 2024-05-01 10-%1-00.png").arg(n, 2, 10, QLatin1Char('0')),
                png(40, 30, n));
    };

    // The machine runs hot: the first batch is found and waits, and the second joins it.
    thermal.setState(ThermalState::serious);
    writeBatch(0, 10);
    ASSERT_TRUE(advanceUntil([&] { return import->importPlanned() == 10; }));
    writeBatch(10, 15);
    ASSERT_TRUE(advanceUntil([&] { return import->importPlanned() == 25; })) << import->importPlanned();
    EXPECT_EQ(rowCount(), 0);

    thermal.setState(ThermalState::nominal);
    ASSERT_TRUE(advanceUntil([&] { return rowCount() == 25 && !import->isImporting(); })) << rowCount();
    ASSERT_GE(lines.size(), 2) << lines.join(" | ").toStdString();
    // One import from its first line to its end: every line counts towards all 25 files found.
    EXPECT_EQ(lines.constLast(), QString());
    const qsizetype firstShown = lines.constFirst().isEmpty() ? 1 : 0;
    for (qsizetype i = firstShown; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Importing \\d+ of 25$")).match(lines[i]).hasMatch())
            << lines.join(" | ").toStdString();
}

// The windows get the open library's objects by their own types, the import among them.
TEST_F(ShellImportWiringTest, TheScenesObjectsAreTheOpenLibrarysOwn)
{
    start();
    ASSERT_NE(f.services->store(), nullptr);
    SyncProgressModel progress([](std::optional<int64_t>) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> {
        co_return std::nullopt;
    });
    const SceneObjects objects = appSceneObjects(*f.services, &progress);
    EXPECT_EQ(objects.store(), f.services->store());
    EXPECT_EQ(objects.appSettings(), f.services->appSettings());
    EXPECT_EQ(objects.progressModel(), &progress);
    ASSERT_NE(coordinator(), nullptr);
    EXPECT_EQ(objects.importCoordinator(), coordinator());
    // The overall progress reads the store's clean-up and the import, and goes with the store.
    ASSERT_NE(objects.overallProgress(), nullptr);
    EXPECT_EQ(objects.overallProgress()->parent(), f.services->store());
    // The sync engines are carried through the shell's interfaces.
    EXPECT_EQ(objects.syncEngine(), f.services->syncEngine());
    EXPECT_EQ(objects.sharedSyncEngine(), f.services->sharedSyncEngine());
    // A stand-in for the indexer is not taken for the real one.
    EXPECT_EQ(objects.visionIndexer(), nullptr);
    EXPECT_FALSE(objects.holds(SceneObjects::Member::gridViewModel));
}

} // namespace
