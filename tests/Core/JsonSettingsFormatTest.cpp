/*
 * Tests a QSettings format that stores settings as JSON, first through its write and read
 * functions in memory, then through QSettings on files in temporary directories. The in-memory
 * test checks value and type, since a settings reader depends on both. The file tests cover a
 * refused write, content that cannot be read, and the exact bytes on disk. QSettings holds changes
 * until sync() or its destructor, so the tests read a file back only after one of these has run.
 */
#include "Core/JsonSettingsFormat.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

namespace tessaly {
namespace {

// A failed write or read is recorded but does not stop the test, so the map returned may be empty.
// The caller asserts that its key is present before comparing.
QSettings::SettingsMap readBack(const QSettings::SettingsMap &written)
{
    bool ok = false;
    const QByteArray bytes = writeJsonSettings(written, &ok);
    EXPECT_TRUE(ok);
    QSettings::SettingsMap read;
    EXPECT_TRUE(readJsonSettings(bytes, read)) << bytes.constData();
    return read;
}

TEST(JsonSettingsFormat, EveryValueTheLaneStoresReadsBackWithItsType)
{
    struct Case {
        const char *name;
        QVariant value;
        QVariant expected; // invalid: the value itself
    };
    // The odd 123 ms would expose a form that keeps only whole seconds.
    const QDateTime utc(QDate(2026, 12, 20), QTime(21, 5, 7, 123), Qt::UTC);
    // 08:00:00.001 at two hours ahead is 06:00:00.001 UTC, and that instant is what has to
    // survive.
    const QDateTime offset(QDate(2026, 6, 1), QTime(8, 0, 0, 1), Qt::OffsetFromUTC, 2 * 3600);
    const Case cases[] = {
        { "plain text", QStringLiteral("alice") },
        { "text to escape", QStringLiteral("a \"quoted\" back\\slash\nnew line\ttab \x01 é 漢字 😀") },
        { "empty text", QString() },
        { "a list of names", QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c d") } },
        { "a list of one name (ini reads it back as a string)", QStringList { QStringLiteral("only") } },
        { "an empty list (ini reads it back as nothing)", QStringList {} },
        { "bytes of JSON text", QByteArray(R"({"op":{"recordNames":["a","b\\"c"],"phase":"phase1"}})") },
        { "bytes with a control character", QByteArray("line\nnext\x02") },
        { "bytes that are not UTF-8", QByteArray("\xff\xfe\x00\x80", 4) },
        { "empty bytes", QByteArray() },
        { "a double", 480.5 },
        { "an integral double reads back as a number of the same value", 60.0, qlonglong(60) },
        { "an int", 7, qlonglong(7) },
        { "true", true },
        { "a time in UTC, to the millisecond", utc },
        { "a time with an offset keeps its instant", offset },
        { "nothing", QVariant() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSettings::SettingsMap read = readBack({ { QStringLiteral("cs.bulk.key"), c.value } });
        ASSERT_TRUE(read.contains(QStringLiteral("cs.bulk.key")));
        const QVariant back = read.value(QStringLiteral("cs.bulk.key"));
        // The integral double 60.0 names qlonglong 60 as its expectation, while 480.5 leaves it
        // invalid and so must come back as the same double.
        const QVariant expected = c.expected.isValid() ? c.expected : c.value;
        // The type is compared separately because QVariant equality converts between numbers: a
        // double 60 equals an integer 60.
        EXPECT_EQ(back.typeId(), expected.typeId()) << back.typeName();
        if (expected.typeId() == QMetaType::QDateTime)
            EXPECT_EQ(back.toDateTime(), expected.toDateTime()); // the same instant
        else
            EXPECT_EQ(back, expected);
    }
}

TEST(JsonSettingsFormat, ATypeItCannotStoreFailsTheWriteAndLeavesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lane.json"));
    {
        QSettings settings(path, jsonSettingsFormat());
        settings.setValue(QStringLiteral("kept"), QStringList { QStringLiteral("a"), QStringLiteral("b") });
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // These bytes are the reference for each refused write below: not even the layout may change.
    const QByteArray before = file.readAll();
    file.close();

    // One unsupported type, then two supported types holding a value with no stored form: a double
    // that is not finite and a time that is not valid.
    const QVariant cannot[] = { QPoint(1, 2), QVariant(std::numeric_limits<double>::infinity()), QDateTime() };
    for (const QVariant &value : cannot) {
        SCOPED_TRACE(value.typeName());
        // Each value gets its own QSettings, because an error status stays set on the object that
        // met it.
        QSettings settings(path, jsonSettingsFormat());
        settings.setValue(QStringLiteral("other"), value);
        settings.sync();
        EXPECT_NE(settings.status(), QSettings::NoError);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
        // The refused key is still pending, and the destructor would try to write it again.
        settings.remove(QStringLiteral("other"));
    }
}

TEST(JsonSettingsFormat, AFileItDidNotWriteReadsAsNothingWithAFormatError)
{
    struct Case {
        const char *name;
        QByteArray content;
        bool readable;
    };
    const Case cases[] = {
        { "an empty file (made, never written)", "", true },
        { "an ini file", "[General]\ncs.bulk.ownedNames=a, b\n", false },
        { "cut off in the middle", "{\n    \"cs.bulk.ownedNames\": [\"a\", \"b", false },
        { "not an object", "[\"a\"]", false },
        { "a list that holds a number", "{\"k\": [\"a\", 1]}", false },
        { "an object that is no known value", "{\"k\": {\"x\": 1}}", false },
        { "a time that is no time", "{\"k\": {\"@dateTime\": \"yesterday\"}}", false },
        { "base64 that is not", "{\"k\": {\"@base64\": \"***\"}}", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory gives each content a path of its own, so no case sees settings from an
        // earlier one.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lane.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        // The constructor already reads the file, so status() can be checked without a sync().
        QSettings settings(path, jsonSettingsFormat());
        EXPECT_EQ(settings.status(), c.readable ? QSettings::NoError : QSettings::FormatError);
        // Nothing is kept from a partly good file: the cut-off list had already yielded "a", yet
        // no key may appear.
        EXPECT_TRUE(settings.allKeys().isEmpty());
    }
}

TEST(JsonSettingsFormat, TheFileIsJsonOthersCanRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lane.json"));
    {
        // There is no sync() here. The file is written when this object leaves the scope, so it
        // must be opened after the block.
        QSettings settings(path, jsonSettingsFormat());
        settings.setValue(QStringLiteral("cs.bulk.ownedNames"), QStringList { QStringLiteral("n1"), QStringLiteral("n2") });
        settings.setValue(QStringLiteral("cs.bulk.inflight"), QByteArray("{}"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The keys come out sorted although ownedNames was set first. Lists stay on one line, and byte
    // arrays are wrapped in an object so that they differ from plain strings.
    EXPECT_EQ(file.readAll(),
        QByteArray("{\n    \"cs.bulk.inflight\": {\"@bytes\": \"{}\"},\n    \"cs.bulk.ownedNames\": [\"n1\", \"n2\"]\n}\n"));
}

} // namespace
} // namespace tessaly
