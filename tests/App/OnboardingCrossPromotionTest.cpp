// The capture counter that makes the onboarding-done window due: which captures ask, what is
// stored, and that a raised flag is not raised twice.

#include "ShellTestSupport.h"
#include "tessaly/Onboarding/CrossPromotionPromptState.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/ManualClock.h"
#include "Sync/DevicePresence.h"
#include "tests/support/ScriptedCloudService.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Drives the prompt state through settings kept in a temporary file and checks which captures
// raise its flag. Most tests go through capture(), which lowers the flag, records one capture,
// lets the event loop run and reports whether the flag came up. stored() reads the raw value back,
// so an unwritten count can be told from zero. Each test builds its own Counter, so no count
// carries over, while the last test also installs a cloud container through CloudConfig's static
// setter and has to take it out again.
struct Counter {
    Counter()
        : settings(file.make())
    {
        // Captures before onboarding is done are not counted, so without this line capture() would
        // return false however often it ran.
        settings->setDesktopOnboardingDone(true);
    }
    // One capture; true when it asked for the window (the flag rises after the capture's turn).
    bool capture()
    {
        // Lowered first, so that the return value speaks of this capture alone and not of a flag
        // left up by an earlier one.
        state.setPresented(false);
        state.recordCaptureForCrossPromotion(*settings);
        const bool risenAtOnce = state.isPresented();
        QCoreApplication::processEvents();
        EXPECT_FALSE(risenAtOnce) << "the flag rises after the capture that asked, not inside it";
        return state.isPresented();
    }
    QVariant stored() const
    {
        return settings->defaults().value(QLatin1String(CrossPromotionPromptState::captureCountKey));
    }

    // Must stay above settings: members are built in this order, and settings is initialised from
    // file.make().
    test::shell::TemporarySettings file;
    std::unique_ptr<AppSettings> settings;
    CrossPromotionPromptState state;
};

} // namespace

TEST(OnboardingCrossPromotion, CapturesAskAtThreeSevenTenAndEveryTenthAfter)
{
    Counter counter;
    QList<int> asked;
    for (int n = 1; n <= 45; ++n) {
        if (counter.capture())
            asked << n;
    }
    EXPECT_EQ(asked, (QList<int> { 3, 7, 10, 20, 30, 40 }));
    EXPECT_EQ(counter.stored().toLongLong(), 45);
}

TEST(OnboardingCrossPromotion, CapturesDuringOnboardingAreNotCounted)
{
    Counter counter;
    counter.settings->setDesktopOnboardingDone(false);
    for (int n = 0; n < 5; ++n)
        EXPECT_FALSE(counter.capture());
    EXPECT_FALSE(counter.stored().isValid()) << "nothing is written before onboarding is done";
    counter.settings->setDesktopOnboardingDone(true);
    // The five captures above left no trace, so the count runs 1, 2, 3 from here and the third
    // asks.
    EXPECT_FALSE(counter.capture());
    EXPECT_FALSE(counter.capture());
    EXPECT_TRUE(counter.capture()) << "the third capture after onboarding asks";
}

TEST(OnboardingCrossPromotion, TheCountSurvivesARestartAndAnUnreadableOneStartsAgain)
{
    struct Case {
        QVariant before;
        bool asks;
        qlonglong after;
    };
    // A stored 2 becomes 3 and a stored 19 becomes 20, both of which ask. Text and a negative
    // number are taken as zero, so the capture makes them 1.
    const std::vector<Case> cases {
        { QVariant(), false, 1 },
        { QVariant(qlonglong(2)), true, 3 },
        { QVariant(qlonglong(19)), true, 20 },
        { QVariant(QStringLiteral("perhaps")), false, 1 },
        { QVariant(qlonglong(-4)), false, 1 },
    };
    for (const Case &c : cases) {
        Counter counter;
        if (c.before.isValid())
            counter.settings->defaults().setValue(
                QLatin1String(CrossPromotionPromptState::captureCountKey), c.before);
        EXPECT_EQ(counter.capture(), c.asks) << c.before.toString().toStdString();
        EXPECT_EQ(counter.stored().toLongLong(), c.after) << c.before.toString().toStdString();
    }
}

TEST(OnboardingCrossPromotion, ARaisedFlagStaysUpWithoutASecondNotice)
{
    Counter counter;
    counter.state.setPresented(true);
    QSignalSpy changes(&counter.state, &CrossPromotionPromptState::isPresentedChanged);
    // Three captures would reach the first asking count. They bypass capture(), which would lower
    // the flag under test.
    for (int n = 0; n < 3; ++n)
        counter.state.recordCaptureForCrossPromotion(*counter.settings);
    QCoreApplication::processEvents();
    EXPECT_TRUE(counter.state.isPresented());
    EXPECT_EQ(changes.count(), 0);
    // The first call is a real change and the second is not, hence one signal.
    counter.state.setPresented(false);
    counter.state.setPresented(false);
    EXPECT_EQ(changes.count(), 1);
}

TEST(OnboardingCrossPromotion, AUserWhoseCompanionDeviceAnnouncedItselfIsNeverAsked)
{
    ManualClock clock;
    test::ScriptedCloudService cloud(clock);
    CloudConfig::setContainer(&cloud, &clock);
    Counter counter;
    const auto asksUpTo = [&counter](int captures) {
        QList<int> asked;
        for (int n = 1; n <= captures; ++n) {
            if (counter.capture())
                asked << n;
        }
        return asked;
    };
    // Without the companion's record the cloud is asked and the window is due.
    EXPECT_EQ(asksUpTo(3), (QList<int> { 3 }));

    CloudRecord phone(DevicePresence::recordType(), DevicePresence::recordID(DevicePresencePlatform::iOS));
    phone.setValue(QStringLiteral("platform"), QStringLiteral("ios"));
    ASSERT_TRUE(test::wait(cloud.privateDatabase().saveZone(CloudConfig::devicePresenceZoneID())).ok());
    CloudModifyRequest save;
    save.recordsToSave = { phone };
    ASSERT_TRUE(test::wait(cloud.privateDatabase().modifyRecords(save)).ok());
    // These 27 captures take the count from 3 to 30, past 7, 10, 20 and 30, which would each ask
    // without the record.
    EXPECT_TRUE(asksUpTo(27).isEmpty());
    // The container and clock are locals of this test, so they are taken out before they are
    // destroyed.
    CloudConfig::setContainer(nullptr, nullptr);
}
