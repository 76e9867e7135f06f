// The folders the program creates for itself (and every missing folder above them) are 0700 and
// its files 0600, whichever part of the program makes them.

#include "Core/Json.h"
#include "Core/LogFileSink.h"
#include "Platform/Cloud/CloudContainer.h"
#include "TelemetryProviders/TelemetrySpool.h"
#include "tests/support/FileMode.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace tessaly;
using tessaly::test::modeOf;

// Nothing of outer/inner/own exists beforehand, so the part under test has to create all three
// levels itself. A maker returns an empty string when it has no file to show.
TEST(PrivateFolderModes, CreatedFoldersAndTheirMissingParentsAre0700AndFiles0600)
{
    struct Case {
        const char *what;
        // Creates what the part of the program makes below `folder`; returns one file it wrote.
        std::function<QString(const QString &folder)> make;
    };
    const Case cases[] = {
        { "log file sink",
            [](const QString &folder) {
                auto sink = LogFileSink::install(folder);
                EXPECT_TRUE(sink.ok());
                return sink.ok() ? (*sink)->filePath() : QString();
            } },
        { "telemetry spool",
            [](const QString &folder) {
                TelemetrySpool spool(folder);
                spool.append(JsonValue(1));
                // Without the wait the file could be inspected before the append has finished.
                spool.waitForIdle();
                return spool.currentFile();
            } },
        { "cloud container",
            [](const QString &folder) {
                auto container = CloudContainer::open(folder);
                EXPECT_TRUE(container.ok());
                // Only files directly in the folder are listed, so this case does not look at
                // files in subfolders.
                const QStringList files = QDir(folder).entryList(QDir::Files);
                return files.isEmpty() ? QString() : QDir(folder).filePath(files.first());
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString outer = dir.filePath(QStringLiteral("outer"));
        const QString folder = outer + QStringLiteral("/inner/own");

        // The sink, spool or container is local to its maker and is gone when this returns; the
        // modes are read from what it left on disk.
        const QString file = c.make(folder);

        EXPECT_EQ(modeOf(outer), 0700);
        EXPECT_EQ(modeOf(outer + QStringLiteral("/inner")), 0700);
        EXPECT_EQ(modeOf(folder), 0700);
        // A fatal assertion here leaves the whole test, so the cases after a failing one do not
        // run.
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(modeOf(file), 0600);
    }
}
