// The search index at launch, as the program builds it: a crash between a row's write and the
// removal of its search entry (marking it private, moving it to the Trash, deleting it) leaves
// that entry in the index; the next launch removes every such entry before anything can donate,
// and keeps the entries of the live screenshots.

#include "ShellTestSupport.h"

#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/SearchIndexFile.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/Store/SearchIndexService.h"

#include <QLocale>
#include <QSet>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

Screenshot row(char seed, const QDateTime &createdAt)
{
    Screenshot s(QUuid::createUuid());
    s.sha256 = QByteArray(32, seed);
    s.createdAt = createdAt;
    s.width = 1440;
    s.height = 900;
    return s;
}

TEST(ShellSearchIndexLaunch, TheLaunchRemovesTheEntriesACrashLeftOfHiddenAndDeletedScreenshots)
{
    ShellFixture f;
    f.isTestHost = false; // the program's own search index, in the library's folder
    f.start();
    Screenshot live = row('l', f.clock.now());
    Screenshot hidden = row('p', f.clock.now());
    hidden.isPrivate = true;
    Screenshot trashed = row('t', f.clock.now());
    trashed.trashedAt = f.clock.now();
    wait(f.services->database()->dbWriter().write(
        [rows = std::vector { live, hidden, trashed }](SqlConnection &db) {
            for (const Screenshot &s : rows)
                ScreenshotRow::insert(db, s);
        }));
    f.delegate.reset();
    f.services->stop();
    f.services.reset();

    // Every screenshot's entry is still there, and one of a screenshot whose row is gone.
    const QUuid deleted = QUuid::createUuid();
    {
        auto opened = SearchIndexFile::open(SearchIndexService::pathInFolder(f.libraryFolder()));
        ASSERT_TRUE(opened.ok());
        std::vector<SearchIndexStorage::Item> items;
        for (const QUuid &id : { live.id(), hidden.id(), trashed.id(), deleted })
            items.push_back(SearchIndexService::makeSearchableItem(
                SearchIndexDonation {
                    id, f.clock.now(), QStringLiteral("invoice total"), std::nullopt, 1, false },
                QLocale::c()));
        (*opened)->index(items);
        ASSERT_EQ((*opened)->count(), 4);
    }

    f.start();
    SearchIndexService *index = f.services->spotlightIndex();
    ASSERT_NE(index, nullptr);
    // The launch removes them beside its other steps; the live screenshot's entry stays.
    const QSet<QString> liveOnly { uuidText(live.id()) };
    QSet<QString> held;
    EXPECT_TRUE(processEventsUntil([&] {
        const QStringList identifiers = wait(index->identifiers());
        held = QSet<QString>(identifiers.begin(), identifiers.end());
        return held == liveOnly;
    })) << held.values().join(u' ').toStdString();
    EXPECT_EQ(wait(index->matchingIdentifiers(QStringLiteral("invoice"))), std::vector<QUuid> { live.id() });
}

} // namespace
