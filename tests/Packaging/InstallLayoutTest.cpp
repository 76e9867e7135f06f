// Where the program finds its own files, run from its build tree or installed under a prefix;
// and the installed files that repeat what the program itself says: the launcher, the verbs of
// the manual page and of the completion, the bus name and version of the AppStream data.

#include "Core/InstallLayout.h"
#include "Platform/DesktopEntry/DesktopEntryText.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/Intents/IntentsCommandLine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

void touch(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

QString read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(InstallLayout, FindsTheDataOfTheBuildTreeAndOfAnInstall)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    // The build tree: data/ beside the executable, no launcher of an install.
    touch(r + "/build/tessaly/data/keyboard_shortcuts.gif");
    // An install under a prefix: bin/, share/tessaly, the launcher in share/applications.
    touch(r + "/prefix/bin/tessaly");
    touch(r + "/prefix/share/tessaly/keyboard_shortcuts.gif");
    touch(r + "/prefix/share/tessaly/schema.sql");
    touch(r + "/prefix/share/applications/com.halvrn7.Tessaly.desktop");
    // A prefix whose data was removed, launcher and all.
    touch(r + "/bare/bin/tessaly");

    struct Case {
        const char *name;
        QString programDirectory;
        QString gif;
        QString schema;
        QString data;
        bool installed;
    };
    const std::vector<Case> cases {
        { "build tree", r + "/build/tessaly", r + "/build/tessaly/data/keyboard_shortcuts.gif", {},
            r + "/build/tessaly/data", false },
        { "installed", r + "/prefix/bin", r + "/prefix/share/tessaly/keyboard_shortcuts.gif",
            r + "/prefix/share/tessaly/schema.sql", r + "/prefix/share/tessaly", true },
        { "nothing there", r + "/bare/bin", {}, {}, {}, false },
        { "no program", {}, {}, {}, {}, false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(InstallLayout::dataFile(QStringLiteral("keyboard_shortcuts.gif"), c.programDirectory), c.gif) << c.name;
        EXPECT_EQ(InstallLayout::dataFile(QStringLiteral("schema.sql"), c.programDirectory), c.schema) << c.name;
        EXPECT_EQ(InstallLayout::dataDirectory(c.programDirectory), c.data) << c.name;
        EXPECT_EQ(InstallLayout::isInstalled(c.programDirectory), c.installed) << c.name;
    }
    EXPECT_EQ(InstallLayout::privateLibraryDirectory(r + "/prefix/bin"), r + "/prefix/lib/tessaly");
}

// The items of the manual page's section `section`: the first word after each .TP.
QStringList manualItems(const QString &page, const QString &section)
{
    QStringList items;
    bool inside = false;
    bool tagNext = false;
    for (const QString &line : page.split(u'\n')) {
        if (line.startsWith(QLatin1String(".SH ")))
            inside = line == QStringLiteral(".SH ") + section;
        else if (inside && line == QLatin1String(".TP"))
            tagNext = true;
        else if (inside && tagNext) {
            tagNext = false;
            QString word = line.section(u' ', 1, 1);
            items << word.remove(u'"').replace(QLatin1String("\\-"), QLatin1String("-"));
        }
    }
    return items;
}

TEST(InstalledFiles, ManualPageAndCompletionKnowEveryVerb)
{
    const QString page = read(QStringLiteral(TESSALY_SOURCE_DIR "/packaging/tessaly.1"));
    ASSERT_FALSE(page.isEmpty());
    EXPECT_EQ(manualItems(page, QStringLiteral("VERBS")), IntentsCommandLine::verbs());
    // The exit codes, as the command line ends.
    EXPECT_EQ(manualItems(page, QStringLiteral("EXIT STATUS")),
        (QStringList { QString::number(IntentsCommandLine::ok), QString::number(IntentsCommandLine::nothingFound),
            QString::number(IntentsCommandLine::badUsage), QString::number(IntentsCommandLine::noInstance),
            QString::number(IntentsCommandLine::failed) }));
    EXPECT_TRUE(page.contains(QStringLiteral("\"Tessaly ") + AppIdentity::version() + u'"'));

    const QString completion = read(QStringLiteral(TESSALY_SOURCE_DIR "/packaging/tessaly.bash-completion"));
    const QRegularExpressionMatch verbs
        = QRegularExpression(QStringLiteral("local verbs=\"([^\"]*)\"")).match(completion);
    ASSERT_TRUE(verbs.hasMatch()) << completion.toStdString();
    EXPECT_EQ(verbs.captured(1).split(u' '), IntentsCommandLine::verbs());
}

TEST(InstalledFiles, LauncherAndAppStreamDataNameTheProgram)
{
    // The installed launcher is the build tree's entry text, with the program found on PATH and
    // the program's own icon from the theme.
    const QString launcher = read(QStringLiteral(TESSALY_BUILD_DIR "/packaging/com.halvrn7.Tessaly.desktop"));
    EXPECT_EQ(launcher, DesktopEntryText::launcher(QStringLiteral("tessaly"), QStringLiteral("com.halvrn7.Tessaly")));
    EXPECT_TRUE(launcher.contains(QStringLiteral("\nIcon=com.halvrn7.Tessaly\n")));

    const QString metainfo = read(QStringLiteral(TESSALY_BUILD_DIR "/packaging/com.halvrn7.Tessaly.metainfo.xml"));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<id>%1</id>").arg(QLatin1String(InstallLayout::applicationId))));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>")
                                      .arg(QLatin1String(InstallLayout::applicationId))));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<dbus type=\"user\">%1</dbus>")
                                      .arg(QLatin1String(DBusSingleInstanceChannel::serviceName))));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<release version=\"%1\"").arg(AppIdentity::version())));
    // Each screenshot it shows is one the x11 test of the running program made.
    const QRegularExpression image(QStringLiteral("<image>[^<]*/packaging/screenshots/([a-z-]+\\.png)</image>"));
    int images = 0;
    for (auto match = image.globalMatch(metainfo); match.hasNext(); ++images) {
        const QString name = match.next().captured(1);
        EXPECT_TRUE(QFile::exists(QStringLiteral(TESSALY_SOURCE_DIR "/packaging/screenshots/") + name)) << name.toStdString();
    }
    EXPECT_EQ(images, 3);
}

} // namespace
} // namespace tessaly
