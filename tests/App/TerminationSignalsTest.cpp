#include "tessaly/Shell/TerminationSignals.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace tessaly {
namespace {

void stand_in(int) { }

struct Handler {
    explicit Handler(int signalNumber)
    {
        struct sigaction current { };
        ::sigaction(signalNumber, nullptr, &current);
        handler = current.sa_handler;
    }
    void (*handler)(int) = nullptr;
};

// Each request reaches the event loop as one signal naming it; the handler is the system's again
// after it (a second request ends a hung quit); the handlers found before are back afterwards.
TEST(TerminationSignals, EachRequestArrivesOnTheEventLoopOnceAndTheOldHandlersComeBack)
{
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
        struct sigaction before { };
        before.sa_handler = stand_in;
        sigemptyset(&before.sa_mask);
        struct sigaction saved { };
        ASSERT_EQ(::sigaction(signalNumber, &before, &saved), 0);
        {
            TerminationSignals termination;
            ASSERT_TRUE(termination.isInstalled());
            std::vector<int> requests;
            QObject::connect(&termination, &TerminationSignals::terminationRequested,
                [&](int number) { requests.push_back(number); });
            ASSERT_EQ(::raise(signalNumber), 0);
            ASSERT_TRUE(test::processEventsUntil([&] { return !requests.empty(); }));
            EXPECT_EQ(requests, std::vector<int>({ signalNumber })) << signalNumber;
            EXPECT_EQ(Handler(signalNumber).handler, SIG_DFL) << signalNumber;
            // A second instance leaves the first in charge.
            TerminationSignals second;
            EXPECT_FALSE(second.isInstalled());
        }
        EXPECT_EQ(Handler(signalNumber).handler, &stand_in) << signalNumber;
        ::sigaction(signalNumber, &saved, nullptr);
    }
}

} // namespace
} // namespace tessaly
