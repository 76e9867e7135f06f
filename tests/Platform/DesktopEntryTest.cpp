/*
 * Checks the texts and files that tie the program into a Linux desktop: the quoted Exec line, the
 * launcher entry with its link handler, and the autostart entry. Text is compared directly first.
 * The integration and login item classes then write into temporary directories, with a script,
 * /bin/true or /bin/false in place of xdg-mime, so the session running the tests is not changed.
 * The login item's status is read back from the entry on disk, which one test overwrites by hand.
 */
#include "tests/support/TaskWait.h"
#include "Platform/DesktopEntry/DesktopEntryText.h"
#include "Platform/DesktopEntry/XdgDesktopIntegration.h"
#include "Platform/LoginItem/XdgAutostartLoginItem.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// A file that cannot be opened reads as empty text, so a missing entry shows up as a failed
// comparison in the calling test.
QString read(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves just this helper: the
// calling test runs on.
void write(const QString &path, const QByteArray &text, QFile::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the text before the file is read or run; Linux also refuses to execute a
    // file that is still open for writing.
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

TEST(DesktopEntryText, ExecQuotesAndEscapesThePath)
{
    // A plain path gains just the quotes. In the second path $ becomes \$ for the quoting and then
    // \\$ for the string level, while a single backslash becomes two and then four.
    EXPECT_EQ(DesktopEntryText::quotedExec("/usr/bin/tessaly"), QStringLiteral("\"/usr/bin/tessaly\""));
    // Spaces stay inside the quotes; $, `, " and \ are escaped (and backslashes once more for the
    // string level), % is doubled.
    EXPECT_EQ(DesktopEntryText::quotedExec("/opt/my app/$x`\"\\100%"),
        QStringLiteral("\"/opt/my app/\\\\$x\\\\`\\\\\"\\\\\\\\100%%\""));
    const QString launcher = DesktopEntryText::launcher("/usr/bin/tessaly");
    // %U stands outside the quotes because the desktop entry format does not allow field codes
    // inside a quoted argument.
    EXPECT_TRUE(launcher.contains("\nExec=\"/usr/bin/tessaly\" %U\n"));
    EXPECT_TRUE(launcher.contains("MimeType=x-scheme-handler/tessaly;image/png;"));
    // The launcher action runs the verb, which asks the running program for the latest code.
    EXPECT_TRUE(launcher.contains("\nActions=latest-code;\n"));
    // The action group has to come last: a key belongs to the group header above it, so a launcher
    // key written after this point would count as part of the action.
    EXPECT_TRUE(launcher.endsWith(
        "\n[Desktop Action latest-code]\nName=Latest Code\nExec=\"/usr/bin/tessaly\" latest-code\n"));
    EXPECT_FALSE(DesktopEntryText::autostart("/usr/bin/tessaly").contains("Actions="));
    EXPECT_FALSE(DesktopEntryText::autostart("/usr/bin/tessaly").contains("%U"));
}

TEST(XdgDesktopIntegration, WritesTheEntryAndRegistersTheLinkHandler)
{
    QTemporaryDir dir;
    const QString record = dir.filePath("xdg-mime.args");
    const QString script = dir.filePath("xdg-mime");
    // The script appends its arguments as one line per call, so the exact comparison of the record
    // below also proves that it ran once.
    write(script, QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(record).toUtf8(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    XdgDesktopIntegration integration("/usr/bin/tessaly", dir.filePath("applications"), script);
    EXPECT_TRUE(test::wait(integration.install()));
    EXPECT_EQ(read(integration.entryPath()), DesktopEntryText::launcher("/usr/bin/tessaly"));
    EXPECT_EQ(read(record), QStringLiteral("default tessaly.desktop x-scheme-handler/tessaly\n"));

    // /bin/false exits with an error, so install() must report failure although the directory can
    // still be written.
    XdgDesktopIntegration failing("/usr/bin/tessaly", dir.filePath("applications"), "/bin/false");
    EXPECT_FALSE(test::wait(failing.install()));
}

// The entries as the program installs them pass the desktop's own validator without an error,
// a warning or a hint, also for a program path that needs quoting.
TEST(DesktopEntryValidation, InstalledLauncherAndAutostartEntriesPassDesktopFileValidate)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils); "
                        "the entries were not validated";
    // The second path holds the characters that need escaping, a space and a percent sign, so the
    // validator judges the same rules as the quoting test.
    for (const QString &program : { QStringLiteral("/usr/bin/tessaly"), QStringLiteral("/opt/My Apps/$x`\"\\100%/tessaly") }) {
        SCOPED_TRACE(program.toStdString());
        QTemporaryDir dir;
        // /bin/true accepts the registration without doing anything, which leaves the machine's
        // real link handlers alone.
        XdgDesktopIntegration launcher(program, dir.filePath("applications"), "/bin/true");
        ASSERT_TRUE(test::wait(launcher.install()));
        XdgAutostartLoginItem autostart(program, dir.filePath("autostart"));
        // registerItem() returns an error text; empty means success.
        ASSERT_TRUE(autostart.registerItem().isEmpty());
        for (const QString &entry : { launcher.entryPath(), autostart.entryPath() }) {
            QProcess validate;
            // Complaints may go to either output channel, so both are read as one.
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start(validator, { entry });
            ASSERT_TRUE(validate.waitForFinished(60'000));
            const QString said = QString::fromUtf8(validate.readAll());
            EXPECT_EQ(validate.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(validate.exitCode(), 0) << said.toStdString() << read(entry).toStdString();
            // Warnings and hints can leave the exit code at 0, so the validator must also have
            // printed nothing.
            EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString() << read(entry).toStdString();
        }
    }
}

TEST(XdgAutostartLoginItem, StatusFollowsTheEntry)
{
    QTemporaryDir dir;
    XdgAutostartLoginItem item("/usr/bin/tessaly", dir.filePath("autostart"));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(item.registerItem().isEmpty());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    // The newline right after the closing quote shows that no argument follows the program.
    EXPECT_TRUE(read(item.entryPath()).contains("Exec=\"/usr/bin/tessaly\"\n"));

    // Switched off by the user in the session settings: left alone as "requires approval".
    for (const QByteArray &off : { QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled = false") }) {
        // Each round replaces the whole entry. The second key has spaces around its equals sign,
        // so the status must not depend on the exact spelling of the line.
        write(item.entryPath(), "[Desktop Entry]\nType=Application\nExec=tessaly\n" + off + "\n");
        EXPECT_EQ(item.status(), LoginItemStatus::requiresApproval) << off.constData();
    }
    // Keys of other groups do not count.
    write(item.entryPath(), "[Desktop Entry]\nExec=tessaly\n[Desktop Action x]\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    EXPECT_TRUE(item.unregisterItem().isEmpty());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    // Removing an entry that is already gone counts as success, so callers need not check the
    // status first.
    EXPECT_TRUE(item.unregisterItem().isEmpty());
}

} // namespace
