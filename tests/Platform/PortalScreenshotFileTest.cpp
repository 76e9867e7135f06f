/*
 * These tests write real files into throwaway folders, hand their URLs to
 * PortalScreenshotFile::take and check three things it reports: the image, a failure text and
 * whether the file was removed. The fixture names one folder as the place where files may be
 * removed, so the same picture is deleted there and kept elsewhere. The last test needs no files
 * or display: it checks the choice of capture layer from plain flags and environments built in the
 * test.
 */
#include "Platform/ScreenCapture/PortalScreenshotFile.h"
#include "Platform/ScreenCapture/SessionScreenCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessaly {
namespace {

// By default both folders lie under the system's temporary path, but only `temporary` is passed to
// take(). A file in `home` is kept only if removal is decided by the passed list, not by the
// system's path.
class PortalScreenshotFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // save() creates no folders, so this one must exist first. It also serves as the folder
        // case among the refused answers.
        ASSERT_TRUE(QDir(temporary.path()).mkpath(QStringLiteral("portal")));
        picture = QImage(40, 30, QImage::Format_RGB32);
        picture.fill(qRgb(10, 120, 200));
    }
    QString save(const QString &folder, const QString &name)
    {
        const QString path = folder + QLatin1Char('/') + name;
        // A fatal ASSERT needs a function returning void, so a failed save is recorded here and
        // the path is still returned.
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }
    PortalScreenshotFile::Taken take(const QString &path)
    {
        return PortalScreenshotFile::take(QUrl::fromLocalFile(path), { temporary.path() });
    }

    QTemporaryDir temporary;
    QTemporaryDir home;
    QImage picture;
};

TEST_F(PortalScreenshotFileTest, AFileInATemporaryFolderIsReadThenRemoved)
{
    const QString path = save(temporary.path() + QStringLiteral("/portal"), QStringLiteral("shot.png"));
    const PortalScreenshotFile::Taken taken = take(path);
    ASSERT_FALSE(taken.image.isNull()) << taken.failure.toStdString();
    EXPECT_EQ(taken.image.size(), QSize(40, 30));
    EXPECT_EQ(taken.image.pixel(1, 1), picture.pixel(1, 1));
    EXPECT_TRUE(taken.removed);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(PortalScreenshotFileTest, AFileInTheUsersFoldersIsReadAndKept)
{
    const QString path = save(home.path(), QStringLiteral("Screenshot.png"));
    const PortalScreenshotFile::Taken taken = take(path);
    ASSERT_FALSE(taken.image.isNull());
    EXPECT_FALSE(taken.removed);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(PortalScreenshotFileTest, UnsafeOrUnusableAnswersAreRefusedAndNothingIsRemoved)
{
    const QString target = save(home.path(), QStringLiteral("private.png"));
    const QString link = temporary.path() + QStringLiteral("/link.png");
    // The link lies in the removable folder and its target outside it, so following it would
    // expose a picture from `home`.
    ASSERT_TRUE(QFile::link(target, link));
    QFile garbage(temporary.path() + QStringLiteral("/garbage.png"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture at all");
    garbage.close();
    QFile empty(temporary.path() + QStringLiteral("/empty.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Opening a pipe for reading normally blocks until a writer comes, so a take() that did so
    // would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(temporary.path() + QStringLiteral("/fifo.png")).constData(), 0600), 0);

    struct Case {
        QUrl uri;
        const char *what;
    };
    for (const Case &c : { Case { QUrl::fromLocalFile(link), "a link" },
             Case { QUrl::fromLocalFile(temporary.path() + QStringLiteral("/portal")), "a folder" },
             Case { QUrl::fromLocalFile(temporary.path() + QStringLiteral("/fifo.png")), "a pipe" },
             Case { QUrl::fromLocalFile(temporary.path() + QStringLiteral("/empty.png")), "an empty file" },
             Case { QUrl::fromLocalFile(temporary.path() + QStringLiteral("/missing.png")), "nothing" },
             Case { QUrl(QStringLiteral("https://example.com/shot.png")), "a remote URL" },
             Case { QUrl(QStringLiteral("file:relative.png")), "a relative path" } }) {
        // Called directly because the fixture's helper turns every path into a local file URL,
        // which cannot express the last two cases.
        const PortalScreenshotFile::Taken taken = PortalScreenshotFile::take(c.uri, { temporary.path() });
        EXPECT_TRUE(taken.image.isNull()) << c.what;
        EXPECT_FALSE(taken.failure.isEmpty()) << c.what;
        EXPECT_FALSE(taken.removed) << c.what;
    }
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A file that is not a picture is still the portal's leftover: it goes, and nothing is shown.
    const PortalScreenshotFile::Taken unreadable = take(temporary.path() + QStringLiteral("/garbage.png"));
    EXPECT_TRUE(unreadable.image.isNull());
    EXPECT_TRUE(unreadable.removed);
}

TEST(SessionScreenCaptureTest, TheSessionChoosesTheCaptureLayer)
{
    using Kind = SessionScreenCapture::Kind;
    // The eight rows are all combinations of the three flags. With Wayland only the bus counts:
    // true, true, false gives unavailable although X11 opens. Without it only X11 counts.
    struct Case {
        bool wayland, x11, bus;
        Kind expected;
    };
    // A Wayland session with Xwayland (an X11 display opens) still never captures through X11.
    for (const Case &c : { Case { false, true, true, Kind::x11 }, Case { false, true, false, Kind::x11 },
             Case { true, true, true, Kind::portal }, Case { true, false, true, Kind::portal },
             Case { true, true, false, Kind::unavailable }, Case { true, false, false, Kind::unavailable },
             Case { false, false, true, Kind::unavailable }, Case { false, false, false, Kind::unavailable } })
        EXPECT_EQ(SessionScreenCapture::choose(c.wayland, c.x11, c.bus), c.expected)
            << c.wayland << c.x11 << c.bus;

    // A default-constructed environment is empty, so the session running the tests has no
    // influence.
    QProcessEnvironment environment;
    EXPECT_FALSE(SessionScreenCapture::isWaylandSession(environment));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    EXPECT_FALSE(SessionScreenCapture::isWaylandSession(environment));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    EXPECT_TRUE(SessionScreenCapture::isWaylandSession(environment));
    // A fresh environment shows that the socket's name is enough without a session type.
    QProcessEnvironment socket;
    socket.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    EXPECT_TRUE(SessionScreenCapture::isWaylandSession(socket));
}

} // namespace
} // namespace tessaly
