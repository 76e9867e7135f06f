/*
 * Checks where the app keeps its files and how stored image paths are resolved once the library
 * has moved. The fixture points the data and cache homes at a temporary folder through environment
 * variables and then resets the folder values, which are computed on first use and kept until the
 * next reset. So each change of a variable must be followed by a reset before it shows. The path
 * tests create empty files in the current folders or in a separate old folder, and check which
 * candidate wins: the stored place before the current one, and for originals an edited variant
 * before the plain file.
 */
#include "Persistence/AppFileLocations.h"

#include "Core/Uuid.h"
#include "VisionTypes/Screenshot.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

using namespace tessaly;

namespace {

// Creates an empty file and the folders above it; a file that is already there is emptied. The
// assertion ends only this helper, so the calling test carries on after recording the failure.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Restores an environment variable (and the folder constants) when a test is done with it.
class ScopedEnv {
public:
    // Whether the variable was set is noted apart from its old value, because an unset variable
    // and an empty one both read as an empty array.
    ScopedEnv(const char *name, const QString &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        // A null string removes the variable, while an empty but non-null one sets it to nothing.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    // Objects for the same variable may be nested as long as they end in reverse order, since each
    // puts back what it found.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Sets just the id and the original path, the fields that the checks for a variant and a backup
// are tested with.
Screenshot screenshotWith(const QUuid &id, std::optional<QString> originalPath)
{
    Screenshot screenshot(id);
    screenshot.originalPath = std::move(originalPath);
    return screenshot;
}

// Every test gets its own data home, so the folders below are fresh and empty.
class AppFileLocationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_data.emplace("TESSALY_DATA_HOME", m_home.path() + QStringLiteral("/data"));
        m_cache.emplace("TESSALY_CACHE_HOME", m_home.path() + QStringLiteral("/cache"));
        // Must come after both variables are set and before the first folder is asked for;
        // otherwise the folders of an earlier test would still be in force and mkpath would create
        // those.
        AppFileLocations::resetForTesting();
        QDir().mkpath(AppFileLocations::thumbsDirectory());
        QDir().mkpath(AppFileLocations::originalsDirectory());
        QDir().mkpath(AppFileLocations::backupsDirectory());
    }
    void TearDown() override
    {
        // The variables go back first and the folder values are dropped last, so that the next use
        // computes them from the restored environment.
        m_data.reset();
        m_cache.reset();
        AppFileLocations::resetForTesting();
    }

    QString tessaly() const { return m_home.path() + QStringLiteral("/data/Tessaly"); }
    // A place outside the data home, standing for where files lay before the library moved.
    // Nothing exists there until a test touches it.
    QString elsewhere(const QString &name) const { return m_home.path() + QStringLiteral("/old/") + name; }

    // Declared before the variables, so the folder is also destroyed after them. QTemporaryDir
    // replaces the X letters with characters that make the name unique.
    QTemporaryDir m_home { tessaly::test::isolatedHome() + QStringLiteral("/locations-XXXXXX") };
    std::optional<ScopedEnv> m_data;
    std::optional<ScopedEnv> m_cache;
};

TEST_F(AppFileLocationsTest, FoldersLieUnderTheDataHome)
{
    EXPECT_EQ(AppFileLocations::libraryDirectory(), tessaly());
    EXPECT_EQ(AppFileLocations::databasePath(), tessaly() + QStringLiteral("/tessaly.sqlite"));
    EXPECT_EQ(AppFileLocations::logsDirectory(), tessaly() + QStringLiteral("/logs"));
    EXPECT_EQ(AppFileLocations::thumbsDirectory(), tessaly() + QStringLiteral("/thumbs"));
    EXPECT_EQ(AppFileLocations::originalsDirectory(), tessaly() + QStringLiteral("/originals"));
    EXPECT_EQ(AppFileLocations::backupsDirectory(), tessaly() + QStringLiteral("/Backups"));
    // The prefixes end in a slash, unlike the folders, so a file name can be appended directly.
    EXPECT_EQ(AppFileLocations::thumbsPathPrefix(), tessaly() + QStringLiteral("/thumbs/"));
    EXPECT_EQ(AppFileLocations::originalsPathPrefix(), tessaly() + QStringLiteral("/originals/"));
    EXPECT_EQ(AppFileLocations::cacheDirectory(), m_home.path() + QStringLiteral("/cache/Tessaly"));
    EXPECT_EQ(AppFileLocations::restoredSuffix(), QStringLiteral(".restored"));
}

TEST_F(AppFileLocationsTest, FoldersAreFixedUntilReset)
{
    const QString before = AppFileLocations::libraryDirectory();
    // This replaces the fixture's value for the rest of the test and puts it back before TearDown
    // runs.
    ScopedEnv moved("TESSALY_DATA_HOME", m_home.path() + QStringLiteral("/moved"));
    EXPECT_EQ(AppFileLocations::libraryDirectory(), before);
    EXPECT_EQ(AppFileLocations::originalsPathPrefix(), before + QStringLiteral("/originals/"));

    AppFileLocations::resetForTesting();
    EXPECT_EQ(AppFileLocations::libraryDirectory(), m_home.path() + QStringLiteral("/moved/Tessaly"));
    EXPECT_EQ(AppFileLocations::thumbsPathPrefix(), m_home.path() + QStringLiteral("/moved/Tessaly/thumbs/"));
}

// The relative path is taken from the working directory and cleaned: the step into rel and back
// disappears, as does the trailing slash before the app's folder is added.
TEST_F(AppFileLocationsTest, RelativeOverrideBecomesAbsolute)
{
    ScopedEnv relative("TESSALY_DATA_HOME", QStringLiteral("rel/../relative-data/"));
    AppFileLocations::resetForTesting();
    EXPECT_EQ(
        AppFileLocations::libraryDirectory(), QDir::currentPath() + QStringLiteral("/relative-data/Tessaly"));
}

TEST_F(AppFileLocationsTest, WithoutOverrideTheXdgHomesAreUsed)
{
    const QString xdgData = m_home.path() + QStringLiteral("/xdg-data");
    const QString xdgCache = m_home.path() + QStringLiteral("/xdg-cache");
    QDir().mkpath(xdgData);
    QDir().mkpath(xdgCache);
    // The null strings unset the fixture's overrides, as these would otherwise take precedence
    // over the XDG folders.
    ScopedEnv noData("TESSALY_DATA_HOME", QString());
    ScopedEnv noCache("TESSALY_CACHE_HOME", QString());
    ScopedEnv dataHome("XDG_DATA_HOME", xdgData);
    ScopedEnv cacheHome("XDG_CACHE_HOME", xdgCache);
    // Qt's test mode would redirect to ~/.qttest; the XDG variables point into the test's own folder.
    QStandardPaths::setTestModeEnabled(false);
    AppFileLocations::resetForTesting();
    // Both folders are read into locals while the test mode is off, so the mode is back on before
    // anything is compared.
    const QString library = AppFileLocations::libraryDirectory();
    const QString cache = AppFileLocations::cacheDirectory();
    QStandardPaths::setTestModeEnabled(true);

    EXPECT_EQ(library, xdgData + QStringLiteral("/Tessaly"));
    EXPECT_EQ(cache, xdgCache + QStringLiteral("/Tessaly"));
}

// The reset makes the threads race for the first computation, and all of them must see the same
// finished prefix.
TEST_F(AppFileLocationsTest, FirstUseFromManyThreadsAgrees)
{
    AppFileLocations::resetForTesting();
    // Sized up front and never resized, so each thread writes its own element without a lock.
    std::vector<QString> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = AppFileLocations::originalsPathPrefix(); });
    // The results may be read only after all threads have ended.
    for (auto &thread : threads)
        thread.join();
    for (const QString &prefix : seen)
        EXPECT_EQ(prefix, tessaly() + QStringLiteral("/originals/"));
}

// The id is written in upper case and without braces, whatever form it was parsed from. The
// staging folder is the backup folder's name plus the suffix, which puts both directly inside the
// backups folder.
TEST_F(AppFileLocationsTest, BackupAndStagingFoldersAreSiblingsNamedById)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
    const QString backup = AppFileLocations::backupDirectory(id);
    const QString staging = AppFileLocations::restoreStagingDirectory(id);

    EXPECT_EQ(backup, tessaly() + QStringLiteral("/Backups/1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    EXPECT_EQ(staging, backup + QStringLiteral(".restored"));
    EXPECT_EQ(QFileInfo(staging).path(), AppFileLocations::backupsDirectory());
    EXPECT_EQ(QFileInfo(backup).path(), AppFileLocations::backupsDirectory());
}

TEST_F(AppFileLocationsTest, OriginalUrlIsTheOriginalsPrefixAndTheName)
{
    EXPECT_EQ(AppFileLocations::originalURL(QStringLiteral("A.png")),
        tessaly() + QStringLiteral("/originals/A.png"));
}

// Slashes at the end are dropped before the last component is taken, so /a/b/// gives b. A path of
// nothing but slashes gives a single one, and an empty path stays empty.
TEST(AppFileLocationsNames, FileNameIsTheLastComponent)
{
    const std::vector<std::pair<QString, QString>> cases = {
        { QStringLiteral("/a/b/c.png"), QStringLiteral("c.png") },
        { QStringLiteral("c.png"), QStringLiteral("c.png") },
        { QStringLiteral("/a/b/"), QStringLiteral("b") },
        { QStringLiteral("/a/b///"), QStringLiteral("b") },
        { QStringLiteral("/"), QStringLiteral("/") },
        { QStringLiteral("///"), QStringLiteral("/") },
        { QString(), QString() },
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(AppFileLocations::fileName(path), name) << path.toStdString();
}

// Only a dot inside the last component starts an extension: the one in the folder d.x is left
// alone, and so is the leading dot of .hidden. The result ends in .bg.png whatever the extension
// was, a trailing slash is dropped, and a relative path becomes absolute. An empty path stays
// empty.
TEST(AppFileLocationsNames, BackgroundEditVariantReplacesTheLastExtension)
{
    const std::vector<std::pair<QString, QString>> cases = {
        { QStringLiteral("/d/ABC.png"), QStringLiteral("/d/ABC.bg.png") },
        { QStringLiteral("/d/ABC"), QStringLiteral("/d/ABC.bg.png") },
        { QStringLiteral("/d/a.b.png"), QStringLiteral("/d/a.b.bg.png") },
        { QStringLiteral("/d/ABC.jpg"), QStringLiteral("/d/ABC.bg.png") },
        { QStringLiteral("/d.x/ABC"), QStringLiteral("/d.x/ABC.bg.png") },
        { QStringLiteral("/d/.hidden"), QStringLiteral("/d/.hidden.bg.png") },
        { QStringLiteral("/d/ABC.png/"), QStringLiteral("/d/ABC.bg.png") },
        { QStringLiteral("ABC.png"), QDir::currentPath() + QStringLiteral("/ABC.bg.png") },
        { QString(), QString() },
    };
    for (const auto &[path, variant] : cases)
        EXPECT_EQ(AppFileLocations::backgroundEditPath(path), variant) << path.toStdString();
}

// With no variant on disk the argument comes back character for character, neither cleaned nor
// made absolute, and whether or not the file exists.
TEST_F(AppFileLocationsTest, DisplayPathWithoutVariantIsTheStringPassedIn)
{
    touch(elsewhere(QStringLiteral("A.png")));
    const QString unnormalised = m_home.path() + QStringLiteral("/old//./A.png");
    EXPECT_EQ(AppFileLocations::displayImagePath(unnormalised), unnormalised);
    const QString missing = QStringLiteral("relative/missing.png");
    EXPECT_EQ(AppFileLocations::displayImagePath(missing), missing);
}

TEST_F(AppFileLocationsTest, DisplayPathPrefersAnExistingVariant)
{
    touch(elsewhere(QStringLiteral("A.png")));
    touch(elsewhere(QStringLiteral("A.bg.png")));
    EXPECT_EQ(AppFileLocations::displayImagePath(elsewhere(QStringLiteral("A.png"))),
        elsewhere(QStringLiteral("A.bg.png")));
    // A folder of that name counts as an existing item too.
    QDir().mkpath(elsewhere(QStringLiteral("B.bg.png")));
    // B.png itself was never created; the variant alone is enough.
    EXPECT_EQ(AppFileLocations::displayImagePath(elsewhere(QStringLiteral("B.png"))),
        elsewhere(QStringLiteral("B.bg.png")));
}

// The stored place is tried first, so the copy in the current originals folder is not used, and
// the variant beside the stored file then wins over that file.
TEST_F(AppFileLocationsTest, ExistingStoredOriginalWithVariantResolvesToTheVariant)
{
    touch(elsewhere(QStringLiteral("A.png")));
    touch(elsewhere(QStringLiteral("A.bg.png")));
    touch(AppFileLocations::originalURL(QStringLiteral("A.png")));
    EXPECT_EQ(AppFileLocations::resolveOriginalPath(elsewhere(QStringLiteral("A.png"))),
        elsewhere(QStringLiteral("A.bg.png")));
}

// The variant is optional: with none beside the stored file, that file is the answer even though
// the current folder has one of the same name.
TEST_F(AppFileLocationsTest, ExistingStoredOriginalResolvesToItself)
{
    touch(elsewhere(QStringLiteral("A.png")));
    touch(AppFileLocations::originalURL(QStringLiteral("A.png")));
    EXPECT_EQ(AppFileLocations::resolveOriginalPath(elsewhere(QStringLiteral("A.png"))),
        elsewhere(QStringLiteral("A.png")));
}

// When the stored file is gone, its name is looked up in the current originals folder, where a
// variant again comes before the plain file.
TEST_F(AppFileLocationsTest, MovedOriginalResolvesIntoTheCurrentFolder)
{
    const QString current = AppFileLocations::originalURL(QStringLiteral("A.png"));
    touch(current);
    EXPECT_EQ(AppFileLocations::resolveOriginalPath(elsewhere(QStringLiteral("A.png"))), current);

    const QString currentVariant = AppFileLocations::originalURL(QStringLiteral("A.bg.png"));
    // The plain file is still there from the first half, so this shows the variant being
    // preferred, not merely found.
    touch(currentVariant);
    EXPECT_EQ(AppFileLocations::resolveOriginalPath(elsewhere(QStringLiteral("A.png"))), currentVariant);
}

TEST_F(AppFileLocationsTest, MissingEverywhereResolvesToNothing)
{
    EXPECT_EQ(AppFileLocations::resolveOriginalPath(elsewhere(QStringLiteral("A.png"))), std::nullopt);
    EXPECT_EQ(AppFileLocations::resolveThumbnailPath(elsewhere(QStringLiteral("A.jpg"))), std::nullopt);
    // A file of that name in the other folder does not count.
    touch(AppFileLocations::thumbsPathPrefix() + QStringLiteral("A.png"));
    // The names are crossed on purpose: the thumbnails folder holds the name of the original and
    // the originals folder that of the thumbnail.
    touch(AppFileLocations::originalURL(QStringLiteral("A.jpg")));
    EXPECT_EQ(AppFileLocations::resolveOriginalPath(elsewhere(QStringLiteral("A.png"))), std::nullopt);
    EXPECT_EQ(AppFileLocations::resolveThumbnailPath(elsewhere(QStringLiteral("A.jpg"))), std::nullopt);
}

TEST_F(AppFileLocationsTest, StoredPathsWithoutAFileNameNeverResolveToAFolder)
{
    // The originals and thumbnails folders exist; a stored path that is gone and whose last
    // component is empty, "." or ".." must not be rebuilt into the folder itself or its parent.
    for (const QString &stored :
        { QString(), QStringLiteral("/gone/.."), QStringLiteral("/gone/."), QStringLiteral("/gone/../") }) {
        // For /gone/.. the name would be two dots, and appending those to the originals prefix
        // gives the library folder, which does exist; a plain existence check would accept it.
        EXPECT_EQ(AppFileLocations::resolveOriginalPath(stored), std::nullopt) << stored.toStdString();
        EXPECT_EQ(AppFileLocations::resolveThumbnailPath(stored), std::nullopt) << stored.toStdString();
    }
}

// The double slash has to survive, which shows that the stored string itself is returned and not a
// cleaned path. The copy in the current folder is ignored because the stored one exists.
TEST_F(AppFileLocationsTest, ExistingStoredThumbnailIsReturnedUnchanged)
{
    const QString stored = m_home.path() + QStringLiteral("/old//T.jpg");
    touch(stored);
    touch(AppFileLocations::thumbsPathPrefix() + QStringLiteral("T.jpg"));
    EXPECT_EQ(AppFileLocations::resolveThumbnailPath(stored), stored);
}

// Background edits apply to originals only: T.bg.png lies right beside the thumbnail and is still
// passed over.
TEST_F(AppFileLocationsTest, MovedThumbnailResolvesIntoTheCurrentFolderWithoutVariant)
{
    const QString current = AppFileLocations::thumbsPathPrefix() + QStringLiteral("T.jpg");
    touch(current);
    touch(AppFileLocations::thumbsPathPrefix() + QStringLiteral("T.bg.png"));
    EXPECT_EQ(AppFileLocations::resolveThumbnailPath(elsewhere(QStringLiteral("T.jpg"))), current);
}

// Unlike resolveOriginalPath, this check never falls back to the current originals folder. The
// answer turns true only once the variant lies beside the stored path, and A.png itself need not
// exist for that.
TEST_F(AppFileLocationsTest, BackgroundEditFileIsLookedForAtTheStoredPlaceOnly)
{
    const QUuid id = QUuid::createUuid();
    const QString stored = elsewhere(QStringLiteral("A.png"));
    EXPECT_FALSE(AppFileLocations::hasBackgroundEditFile(screenshotWith(id, stored)));

    // A variant in the current originals folder belongs to a relocated path, not the stored one.
    touch(AppFileLocations::originalURL(QStringLiteral("A.bg.png")));
    EXPECT_FALSE(AppFileLocations::hasBackgroundEditFile(screenshotWith(id, stored)));

    touch(elsewhere(QStringLiteral("A.bg.png")));
    EXPECT_TRUE(AppFileLocations::hasBackgroundEditFile(screenshotWith(id, stored)));
}

// The two files carry the names that an empty path or the id could lead to if one of them stood in
// for the missing original path. Neither may count.
TEST_F(AppFileLocationsTest, NoOriginalPathMeansNoBackgroundEditFile)
{
    const QUuid id = QUuid::createUuid();
    touch(AppFileLocations::originalURL(QStringLiteral(".bg.png")));
    touch(AppFileLocations::originalURL(uuidText(id) + QStringLiteral(".bg.png")));
    EXPECT_FALSE(AppFileLocations::hasBackgroundEditFile(screenshotWith(id, std::nullopt)));
}

// Only the exact backup path matters: the staging folder of the same id has a longer name and does
// not count.
TEST_F(AppFileLocationsTest, BackupFolderCountsAnyItemAtItsPath)
{
    const QUuid id = QUuid::createUuid();
    const Screenshot screenshot = screenshotWith(id, std::nullopt);
    EXPECT_FALSE(AppFileLocations::hasBackupFolder(screenshot));

    QDir().mkpath(AppFileLocations::restoreStagingDirectory(id));
    EXPECT_FALSE(AppFileLocations::hasBackupFolder(screenshot));

    QDir().mkpath(AppFileLocations::backupDirectory(id));
    EXPECT_TRUE(AppFileLocations::hasBackupFolder(screenshot));

    const QUuid other = QUuid::createUuid();
    // A plain file at the backup path is enough, since the check asks only whether something
    // exists there.
    touch(AppFileLocations::backupDirectory(other));
    EXPECT_TRUE(AppFileLocations::hasBackupFolder(screenshotWith(other, std::nullopt)));
}

} // namespace
