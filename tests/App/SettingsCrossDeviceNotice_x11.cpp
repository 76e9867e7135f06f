// The settings window's "New screenshot from another device" switch, with two copies of the
// program on one cloud folder: this test's own program (on a private session bus whose
// notification service records what it is told) and a second `tessaly` with a home of its own,
// which imports a screenshot from its pictures folder and uploads it. Switched on, the arrival is
// announced as a new screenshot from another device; switched off, only the plain sync notice
// says that something was downloaded.

#include "SettingsNoticeSupport.h"
#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::RecordingNotificationServer;
using tessaly::test::TessalyProcess;

namespace {

// The other machine: a home whose settings finish onboarding and name the shared cloud folder,
// and whose pictures folder holds one screenshot.
void prepareOtherHome(const QString &home, const QString &cloud)
{
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/config/halvrn7")));
    QSettings settings(home + QStringLiteral("/config/halvrn7/Tessaly.conf"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("macOnboardingDone"), true);
    settings.setValue(QStringLiteral("onboardingDone"), true);
    settings.setValue(QStringLiteral("cloud.containerPath"), cloud);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
    const QString folder = home + QStringLiteral("/Pictures/Screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 170));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Taken on the other machine"));
    painter.end();
    ASSERT_TRUE(image.save(folder + QStringLiteral("/Screenshot from 2026-12-16 09-30-00.png"), "PNG"));
}

struct Case {
    const char *name;
    bool on;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsCrossDeviceNoticeX11 : public test::SettingsNoticeTest,
                                     public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cloudRoot.isValid() && otherHome.isValid());
        cloud = cloudRoot.filePath(QStringLiteral("cloud"));
        ASSERT_NO_FATAL_FAILURE(startProgramOnCloudFolder(cloud));
    }
    void TearDown() override
    {
        other.reset();
        SettingsNoticeTest::TearDown();
    }

    void setSwitch(bool on)
    {
        SettingsNoticeTest::setSwitch(QStringLiteral("crossDeviceNotificationsToggle"), on);
    }

    // The other machine, off every session bus (it is not a second copy on this desktop).
    void startOtherMachine()
    {
        prepareOtherHome(otherHome.path(), cloud);
        other = std::make_unique<TessalyProcess>(otherHome.path());
        QProcessEnvironment env = other->process.processEnvironment();
        env.insert(QStringLiteral("XDG_PICTURES_DIR"), otherHome.path() + QStringLiteral("/Pictures"));
        const QString nowhere = QStringLiteral("unix:path=") + otherHome.path() + QStringLiteral("/no-bus");
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), nowhere);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), nowhere);
        other->process.setProcessEnvironment(env);
        other->start();
    }

    QTemporaryDir cloudRoot;
    QTemporaryDir otherHome;
    QString cloud;
    std::unique_ptr<TessalyProcess> other;
};

TEST_P(SettingsCrossDeviceNoticeX11, TheSwitchDecidesWhetherAnArrivalIsAnnouncedAsFromAnotherDevice)
{
    setSwitch(GetParam().on);
    startOtherMachine();
    const QString arrival = QStringLiteral("New Screenshot");
    const QString synced = QStringLiteral("Synced from the Cloud");
    // Whichever notice the switch leaves in charge tells of the download.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            other->mark();
            return !noticesTitled(GetParam().on ? arrival : synced).isEmpty();
        },
        8 * test::processWaitMs))
        << other->log.toStdString();
    ASSERT_TRUE(test::waitUntil([] { return NotificationForegroundState::noAppWindowVisible(); }));
    if (GetParam().on) {
        EXPECT_EQ(noticesTitled(arrival).size(), 1);
        EXPECT_TRUE(noticesTitled(synced).isEmpty()) << "one notice for one arrival";
    } else {
        EXPECT_TRUE(noticesTitled(arrival).isEmpty())
            << "announced as from another device while switched off";
        EXPECT_EQ(noticesTitled(synced).size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, SettingsCrossDeviceNoticeX11,
    ::testing::Values(Case { "on", true }, Case { "off", false }),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
