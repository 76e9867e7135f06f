/*
 * Writes a lock file with known content beside a settings path, calls
 * clearAbandonedSettingsLock(), and compares both the returned flag and the file's existence with
 * the table row.
 */
#include "Core/SettingsLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace tessaly {
namespace {

TEST(SettingsLock, OnlyALockNoRunningProcessHoldsIsRemoved)
{
    struct Case {
        const char *name;
        QByteArray content; // empty with `exists` false: no lock at all
        bool exists;
        bool removed;
    };
    // The process id stands alone on the first line. This process is running for as long as the
    // test does, so its lock has to survive.
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid()) + "\ntessaly\nhost\n";
    const Case cases[] = {
        { "no lock", {}, false, false },
        { "empty: killed between creating and filling it", {}, true, true },
        { "a process that is gone", "2147483646\ntessaly\nhost\n", true, true },
        { "a running process (this one)", self, true, false },
        { "not a process id", "garbage\n", true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("Tessaly.conf"));
        if (c.exists) {
            // The file closes at the end of this block, which flushes its content before the
            // function under test reads it.
            QFile lock(settings + QStringLiteral(".lock"));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.write(c.content);
        }
        EXPECT_EQ(clearAbandonedSettingsLock(settings), c.removed);
        // Without a lock file this expects false too, so the call must not create one.
        EXPECT_EQ(QFile::exists(settings + QStringLiteral(".lock")), c.exists && !c.removed);
    }
}

} // namespace
} // namespace tessaly
