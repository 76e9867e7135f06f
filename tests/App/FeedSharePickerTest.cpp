// The desktop share picker's "Open": the desktop's opener answers later whether a program took
// the file, and a failure is told to the user instead of vanishing.

#include "tessaly/Feed/FeedSharePicker.h"
#include "TrayRootSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

QWidget *openFailedWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(DesktopSharePicker::openFailedName) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Puts `folder` alone on PATH while it lives.
class PathOverride {
public:
    explicit PathOverride(const QString &folder)
        : m_before(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~PathOverride() { qputenv("PATH", m_before); }

private:
    QByteArray m_before;
};

void writeOpener(const QString &folder, const QByteArray &body)
{
    QFile script(folder + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

TEST(FeedSharePicker, OpenSaysSoWhenNoProgramTakesTheImage)
{
    QTemporaryDir bin;
    const QString shot = bin.filePath(QStringLiteral("shot.png"));
    QFile(shot).open(QIODevice::WriteOnly);
    struct Case {
        const char *what;
        QByteArray opener; // empty: no opener on the desktop at all
    };
    // xdg-open's exit code 3 is "no program for this kind of file".
    const Case cases[] = { { "the opener finds no viewer", "exit 3" }, { "no opener is installed", "" } };
    for (const Case &c : cases) {
        QTemporaryDir path;
        if (!c.opener.isEmpty())
            writeOpener(path.path(), c.opener);
        PathOverride override(path.path());
        EXPECT_TRUE(DesktopSharePicker::perform(DesktopSharePicker::openService(), { shot }));
        ASSERT_TRUE(waitUntil([] { return openFailedWindow() != nullptr; })) << c.what;
        openFailedWindow()->close();
        EXPECT_TRUE(waitUntil([] { return openFailedWindow() == nullptr; }));
    }
}
