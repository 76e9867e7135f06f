/*
 * Tests the key-value store that a CloudContainer keeps in a folder, using real containers in a
 * temporary directory. Values go in through typed setters and are read back in the same container,
 * in a later one on the same folder, and in a second one open at the same time. That second one
 * learns of the first one's writes through synchronize() or while an event loop runs, and both
 * routes end in didChangeExternally. The remaining tests cover file permissions, folders that open
 * refuses and the default location.
 */
#include "Platform/Cloud/CloudKeyValueStore.h"
#include "Platform/Cloud/CloudContainer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessaly {
namespace {

class CloudKeyValueStoreTest : public ::testing::Test {
protected:
    // Each successful call opens another container on the same folder, so two calls give two
    // instances that share stored data. On failure the error is reported and null is returned, so
    // callers assert the pointer before using it.
    std::unique_ptr<CloudContainer> openContainer()
    {
        auto container = CloudContainer::open(folder());
        EXPECT_TRUE(container.ok()) << (container.ok() ? "" : container.error().message.toStdString());
        return container.ok() ? std::move(container.value()) : nullptr;
    }
    // This subfolder doesn't exist at first, so the container has to create it unless a test does
    // so beforehand.
    QString folder() const { return m_temp.path() + QStringLiteral("/Container"); }

    QTemporaryDir m_temp;
};

TEST_F(CloudKeyValueStoreTest, EveryTypeRoundTripsAndKeepsItsType)
{
    auto container = openContainer();
    ASSERT_TRUE(container);
    auto &store = container->keyValueStore();
    // The final 123 are milliseconds, so a store that kept whole seconds would fail the comparison
    // below.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);

    ASSERT_TRUE(store.setString(QStringLiteral("s"), QStringLiteral("héllo")).ok());
    ASSERT_TRUE(store.setLongLong(QStringLiteral("i"), 1'000'000'000'000LL).ok());
    ASSERT_TRUE(store.setBool(QStringLiteral("b"), true).ok());
    ASSERT_TRUE(store.setDate(QStringLiteral("d"), when).ok());
    // The second element is a null QString, which compares equal to an empty one. The check is
    // therefore that the element keeps its place, not that it stays null.
    ASSERT_TRUE(
        store.setStringArray(QStringLiteral("a"), QStringList { QStringLiteral("x"), QString() }).ok());
    // The explicit length 3 keeps the leading zero byte. Without it the array would end at that
    // byte and be empty.
    ASSERT_TRUE(store.setData(QStringLiteral("data"), QByteArray("\0\1\2", 3)).ok());
    // An empty value is stored, not treated as a removal: the optional read back equals
    // QByteArray() only if it holds a value.
    ASSERT_TRUE(store.setData(QStringLiteral("empty"), QByteArray()).ok());

    EXPECT_EQ(store.string(QStringLiteral("s")), QStringLiteral("héllo"));
    EXPECT_EQ(store.longLong(QStringLiteral("i")), 1'000'000'000'000LL);
    EXPECT_EQ(store.boolValue(QStringLiteral("b")), true);
    EXPECT_EQ(store.date(QStringLiteral("d")), when);
    EXPECT_EQ(store.stringArray(QStringLiteral("a")), (QStringList { QStringLiteral("x"), QString() }));
    EXPECT_EQ(store.data(QStringLiteral("data")), QByteArray("\0\1\2", 3));
    EXPECT_EQ(store.data(QStringLiteral("empty")), QByteArray());

    // A typed read of another type gives none.
    EXPECT_FALSE(store.string(QStringLiteral("i")).has_value());
    EXPECT_FALSE(store.longLong(QStringLiteral("s")).has_value());
    // No conversion is made: the integer under i is neither a bool nor a date, though a number
    // could stand for either.
    EXPECT_FALSE(store.boolValue(QStringLiteral("i")).has_value());
    EXPECT_FALSE(store.date(QStringLiteral("i")).has_value());
    EXPECT_FALSE(store.stringArray(QStringLiteral("s")).has_value());
    EXPECT_FALSE(store.string(QStringLiteral("missing")).has_value());
}

TEST_F(CloudKeyValueStoreTest, NoneRemovesDatesAndArrays)
{
    auto container = openContainer();
    ASSERT_TRUE(container);
    auto &store = container->keyValueStore();
    ASSERT_TRUE(store.setDate(QStringLiteral("d"), QDateTime::currentDateTimeUtc()).ok());
    ASSERT_TRUE(store.setStringArray(QStringLiteral("a"), QStringList { QStringLiteral("x") }).ok());
    // nullopt deletes the key instead of storing an empty value, so keys() must end up empty too.
    ASSERT_TRUE(store.setDate(QStringLiteral("d"), std::nullopt).ok());
    ASSERT_TRUE(store.setStringArray(QStringLiteral("a"), std::nullopt).ok());
    EXPECT_FALSE(store.date(QStringLiteral("d")).has_value());
    EXPECT_FALSE(store.stringArray(QStringLiteral("a")).has_value());
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(CloudKeyValueStoreTest, ValuesPersistAcrossReopening)
{
    {
        // The inner scope destroys this container before the next one opens, so the 7 must come
        // from what was stored and not from a live instance.
        auto container = openContainer();
        ASSERT_TRUE(container);
        ASSERT_TRUE(container->keyValueStore().setLongLong(QStringLiteral("n"), 7).ok());
    }
    auto container = openContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->keyValueStore().longLong(QStringLiteral("n")), 7);
}

TEST_F(CloudKeyValueStoreTest, AnotherInstanceSeesWritesAsExternalChangesButNotItsOwn)
{
    auto first = openContainer();
    auto second = openContainer();
    ASSERT_TRUE(first && second);
    // The handler appends, so the list shows the keys in order of arrival, whether they come in
    // one signal or several.
    QStringList secondHeard;
    QObject::connect(&second->keyValueStore(), &CloudKeyValueStore::didChangeExternally,
        [&](const QStringList &keys) { secondHeard += keys; });

    ASSERT_TRUE(first->keyValueStore().setLongLong(QStringLiteral("import.screenshotCount"), 500).ok());
    // Removing a key that was never set still counts as a change and reaches the other instance.
    ASSERT_TRUE(first->keyValueStore().removeObject(QStringLiteral("gone")).ok());
    // No event loop runs in this test, so the signal has to be emitted by the time synchronize()
    // returns.
    ASSERT_TRUE(second->keyValueStore().synchronize());
    EXPECT_EQ(
        secondHeard, (QStringList { QStringLiteral("import.screenshotCount"), QStringLiteral("gone") }));
    EXPECT_EQ(second->keyValueStore().longLong(QStringLiteral("import.screenshotCount")), 500);

    // The writer itself hears nothing of its own writes, and a second look finds nothing new.
    EXPECT_TRUE(first->keyValueStore().checkForExternalChanges().isEmpty());
    EXPECT_TRUE(second->keyValueStore().checkForExternalChanges().isEmpty());
}

TEST_F(CloudKeyValueStoreTest, FileWatchDeliversTheExternalChangeSignal)
{
    auto first = openContainer();
    auto second = openContainer();
    ASSERT_TRUE(first && second);
    QStringList heard;
    QEventLoop loop;
    // Passing the loop as context ends the connection when the loop is destroyed, since the lambda
    // refers to locals of this test.
    QObject::connect(&second->keyValueStore(), &CloudKeyValueStore::didChangeExternally, &loop,
        [&](const QStringList &keys) {
            heard = keys;
            loop.quit();
        });
    // A guard against a lost notification, not a timing: the loop ends at the signal.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // Nothing is called on the second store after this write, so the signal has to come from its
    // own watching. If the guard timer ends the loop instead, heard stays empty and the comparison
    // fails.
    ASSERT_TRUE(first->keyValueStore().setBool(QStringLiteral("library.capConfirmed"), true).ok());
    loop.exec();
    EXPECT_EQ(heard, QStringList { QStringLiteral("library.capConfirmed") });
}

TEST_F(CloudKeyValueStoreTest, CreatesAPrivateFolderAndPrivateFiles)
{
    auto container = openContainer();
    ASSERT_TRUE(container);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &info), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions: 0700 gives the
    // owner full access and group and others none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(container->databasePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CloudKeyValueStoreTest, RefusesAFolderOthersCanWriteAndASymlink)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The mode of a new folder depends on the umask, so chmod sets 0777 explicitly to make it
    // writable by others.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
    EXPECT_FALSE(CloudContainer::open(folder()).ok());

    const QString link = m_temp.path() + QStringLiteral("/Link");
    ASSERT_TRUE(QFile::link(folder(), link));
    // The target goes back to 0700 so that the refusal below can't be caused by the write
    // permission tested above, only by the link.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0700), 0);
    EXPECT_FALSE(CloudContainer::open(link).ok());
}

TEST_F(CloudKeyValueStoreTest, DefaultLocationIsUnderTheDataFolderUnlessASettingMovesIt)
{
    // Checked before the setting is written, because a stored location takes precedence over the
    // data folder.
    EXPECT_TRUE(CloudContainer::defaultLocation().endsWith(QStringLiteral("/Tessaly/CloudContainer")));
    QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
    settings.setValue(CloudContainer::locationSettingKey(), folder());
    EXPECT_EQ(CloudContainer::defaultLocation(), folder());
    // QSettings outlasts the test. Left behind, the entry would point defaultLocation() at a
    // temporary folder that is deleted with the fixture.
    settings.remove(CloudContainer::locationSettingKey());
}

} // namespace
} // namespace tessaly
