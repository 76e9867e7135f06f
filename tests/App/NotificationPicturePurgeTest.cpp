// Notice pictures a crashed run left behind are removed at the next launch, and nothing else in
// their folder is.

#include "Core/PrivateTempFolder.h"
#include "tessaly/Notifications/NotificationThumbnailAttachment.h"
#include "VisionTypes/Screenshot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tessaly;

namespace {

void write(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
}

TEST(NotificationPicturePurge, RemovesOnlyLeftoverCopiesOfOurOwn)
{
    const Result<QString> folder
        = PrivateTempFolder::makeSubfolder(QString::fromLatin1(NotificationThumbnailAttachment::folderName));
    ASSERT_TRUE(folder.ok());
    const QDir copies(*folder);
    // Copies other tests of this program may still hold are not this test's business.
    NotificationThumbnailAttachment::purgeLeftovers();
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("precious.jpg"));
    write(target);

    struct Entry {
        const char *name;
        bool removed;
    };
    const Entry entries[] = {
        { "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.jpg", true },
        { "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5C", true }, // a thumbnail without suffix
        { "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5D.heic", true },
        { "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b.jpg", false }, // not how make() names copies
        { "notes.txt", false },
        { "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.jpg.part", false },
    };
    for (const Entry &entry : entries)
        write(copies.filePath(QString::fromLatin1(entry.name)));
    // A link named like a copy, and a folder named like one: neither is a copy, and what the link
    // points to is never touched.
    const QString link = copies.filePath(QStringLiteral("1A2B3C4D-1A2B-4C3D-8E9F-0A1B2C3D4E5F.jpg"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString folderLike = copies.filePath(QStringLiteral("2A2B3C4D-1A2B-4C3D-8E9F-0A1B2C3D4E5F"));
    ASSERT_TRUE(QDir().mkpath(folderLike));
    // A copy made the ordinary way is one of ours too.
    const QString thumbnail = outside.filePath(QStringLiteral("thumb.png"));
    write(thumbnail);
    Screenshot shot(QUuid::createUuid());
    shot.thumbnailPath = thumbnail;
    const std::optional<QString> made = NotificationThumbnailAttachment::make(shot);
    ASSERT_TRUE(made);

    EXPECT_EQ(NotificationThumbnailAttachment::purgeLeftovers(), 4);
    for (const Entry &entry : entries)
        EXPECT_EQ(QFile::exists(copies.filePath(QString::fromLatin1(entry.name))), !entry.removed) << entry.name;
    EXPECT_FALSE(QFile::exists(*made));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(folderLike).isDir());
    EXPECT_TRUE(QFile::exists(thumbnail));
    // Nothing left of ours: a second purge removes nothing.
    EXPECT_EQ(NotificationThumbnailAttachment::purgeLeftovers(), 0);

    QFile::remove(link);
    QDir(folderLike).removeRecursively();
    for (const Entry &entry : entries)
        QFile::remove(copies.filePath(QString::fromLatin1(entry.name)));
}

} // namespace
