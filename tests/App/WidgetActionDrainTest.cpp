// The widget's queued actions reach what the program does with them: each once, oldest first,
// and a scrolling capture this program cannot start is skipped without being reported as done.

#include "tessaly/Shell/WidgetActionDrain.h"
#include "tests/support/TaskWait.h"

#include "WidgetShared/WidgetPendingAction.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Action = WidgetPendingAction::Action;

struct RecordingPerformer : WidgetActionPerformer {
    bool canScroll = true;
    std::vector<Action> done;

    void importScreenshots() override { done.push_back(Action::importScreenshots); }
    bool canStartScrollingCapture() const override { return canScroll; }
    void startScrollingCapture() override { done.push_back(Action::startScrollingCapture); }
};

} // namespace

TEST(WidgetActionDrain, EachQueuedActionReachesThePerformerOnceAndOnlyWhatItCanDoIsReportedDone)
{
    struct Case {
        const char *name;
        bool canScroll;
        std::vector<Action> expectedDone;
    };
    const Case cases[] = {
        { "a program that can start a scrolling capture", true,
            { Action::startScrollingCapture, Action::importScreenshots } },
        { "a program that cannot", false, { Action::importScreenshots } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        while (WidgetPendingAction::dequeue()) { }
        RecordingPerformer performer;
        performer.canScroll = c.canScroll;
        WidgetActionDrain drain(performer);
        std::vector<Action> reported;
        QObject::connect(&drain, &WidgetActionDrain::actionPerformed, &drain,
            [&reported](Action action) { reported.push_back(action); });
        ASSERT_TRUE(WidgetPendingAction::enqueue(Action::startScrollingCapture));
        ASSERT_TRUE(WidgetPendingAction::enqueue(Action::importScreenshots));

        drain.start();
        // The import is queued last, so once it is done the scrolling capture was dealt with.
        ASSERT_TRUE(processEventsUntil(
            [&] { return !performer.done.empty() && performer.done.back() == Action::importScreenshots; },
            30'000));
        EXPECT_EQ(performer.done, c.expectedDone);
        EXPECT_EQ(reported, c.expectedDone);
        EXPECT_EQ(WidgetPendingAction::dequeue(), std::nullopt) << "every action was taken out of the queue";
    }
}
