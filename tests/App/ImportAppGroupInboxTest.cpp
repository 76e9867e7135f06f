// The shared inbox of the app group: made privately on first use, emptied by the wipe of all
// data down to its hidden entries, and never followed through a link.

#include "tests/Ingestion/IngestionTestSupport.h"

#include "WidgetShared/AppGroup.h"
#include "tessaly/Import/AppGroupInbox.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

using namespace tessaly::test;

TEST(AppGroupInbox, IsMadePrivatelyInsideTheGroupContainer)
{
    QTemporaryDir root;
    const QString container = root.filePath(QString::fromLatin1(AppGroup::identifier));
    // Only the temporary root exists at this point, so both the container and the Inbox inside it
    // have to come from the sharedInboxURL() call.
    AppGroupInbox inbox(container);
    const auto url = inbox.sharedInboxURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, container + QStringLiteral("/Inbox"));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(container).constData(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions. The match is exact:
    // a directory made with the common umask of 022 would show 0755 and fail.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(*url).isDir());

    // A container that is a link to somewhere else is no container.
    QTemporaryDir elsewhere;
    const QString linked = root.filePath(QStringLiteral("linked"));
    // The link's target is a real, existing directory, so a refusal can't be put down to a missing
    // folder.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(linked).constData()), 0);
    EXPECT_FALSE(AppGroupInbox(linked).sharedInboxURL());
}

TEST(AppGroupInbox, ByDefaultSharesTheOneGroupContainerWithTheWidget)
{
    QTemporaryDir root;
    const QString container = root.filePath(QStringLiteral("group"));
    AppGroup::setContainerForTesting(container);
    const auto url = AppGroupInbox().sharedInboxURL();
    // Put back before the first ASSERT, which returns from the test when it fails and would leave
    // the override set for later tests in the same process.
    AppGroup::setContainerForTesting({});
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, container + QStringLiteral("/Inbox"));
}

TEST(AppGroupInbox, APurgeRemovesTheVisibleEntriesAndLeavesTheHiddenOnes)
{
    QTemporaryDir root;
    QTemporaryDir outside;
    const QString kept = writeFile(outside.path(), QStringLiteral("kept.png"), png(4, 4));
    AppGroupInbox inbox(root.filePath(QStringLiteral("group")));
    const QString folder = *inbox.sharedInboxURL();
    writeFile(folder, QStringLiteral("one.png"), png(4, 4, 1));
    writeFile(folder, QStringLiteral("two.png"), png(4, 4, 2));
    writeFile(folder, QStringLiteral(".hidden"), QByteArray("stay"));
    // With a file inside, this folder can't go by a plain rmdir; the purge has to empty it first.
    QDir(folder).mkdir(QStringLiteral("batch"));
    writeFile(folder + QStringLiteral("/batch"), QStringLiteral("three.png"), png(4, 4, 3));
    // The link leads to the folder that holds kept.png, so a recursive delete that went through it
    // would take that file too.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                  QFile::encodeName(folder + QStringLiteral("/link")).constData()),
        0);

    inbox.purge();
    // Hidden makes the listing include dot files, and System adds dangling links, so leftovers of
    // either kind would show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList { QStringLiteral(".hidden") });
    EXPECT_TRUE(QFileInfo::exists(kept)) << "a link in the inbox is removed, never followed";
}

} // namespace
} // namespace tessaly
