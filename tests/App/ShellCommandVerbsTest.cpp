/*
 * Sends command lines through IntentsCommandLine::parse and forwardedArguments, then hands the
 * result to CommandVerbs::fromForwarded, so both ends of the hand-over to a running copy are
 * checked against each other. Forwards that do not match a verb exactly must come back empty.
 */
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Intents/IntentsCommandLine.h"
#include "tessaly/Shell/CommandVerbs.h"

#include <gtest/gtest.h>

#include <variant>

namespace tessaly::test {
namespace {

using Verb = CommandVerbs::Verb;

// What the command line forwards for a verb is what the running copy reads as that verb.
TEST(ShellCommandVerbs, EachVerbOfTheCommandLineReachesTheRunningCopyAsItself)
{
    struct Case {
        QStringList arguments;
        Verb verb;
    };
    const std::vector<Case> cases {
        { { QStringLiteral("capture"), QStringLiteral("region") }, Verb::captureRegion },
        { { QStringLiteral("capture"), QStringLiteral("full") }, Verb::captureFull },
        { { QStringLiteral("capture"), QStringLiteral("window") }, Verb::captureWindow },
        { { QStringLiteral("capture"), QStringLiteral("interactive") }, Verb::captureInteractive },
        { { QStringLiteral("panel") }, Verb::panel },
    };
    for (const Case &c : cases) {
        const auto parsed = IntentsCommandLine::parse(c.arguments);
        // std::get below throws on any other alternative, so a refused command line has to stop
        // the test here.
        ASSERT_TRUE(std::holds_alternative<IntentsCommandLine::Command>(parsed)) << c.arguments.join(u' ').toStdString();
        const QStringList forwarded = IntentsCommandLine::forwardedArguments(std::get<IntentsCommandLine::Command>(parsed));
        // A verb travels as a single argument; fromForwarded turns down lists that hold more, as
        // the next test shows.
        ASSERT_EQ(forwarded.size(), 1);
        EXPECT_EQ(CommandVerbs::fromForwarded(forwarded), c.verb) << c.arguments.join(u' ').toStdString();
        // A copy started with the option on its own command line takes it for no launch request.
        EXPECT_TRUE(LaunchArguments::parse(forwarded).urls.isEmpty());
    }
    // Matches the four capture rows above, so a mode added to the command line fails here until it
    // gets a row.
    EXPECT_EQ(IntentsCommandLine::captureModes().size(), 4);
}

TEST(ShellCommandVerbs, OtherForwardsAreNoVerb)
{
    // Near misses: an unknown or empty mode, a valid verb given twice or beside a file, a value on
    // the panel option, and the plain words a user types instead of the forwarded option.
    const std::vector<QStringList> others {
        {},
        { QStringLiteral("--capture=scrolling") },
        { QStringLiteral("--capture=") },
        { QStringLiteral("--capture=full"), QStringLiteral("--capture=full") },
        { QStringLiteral("--capture=full"), QStringLiteral("/tmp/picture.png") },
        { QStringLiteral("--panel=show") },
        { QStringLiteral("capture"), QStringLiteral("full") },
        { QStringLiteral("tessaly://shot/0f6c2e1a-1111-4222-8333-944445555666") },
        { QStringLiteral("--relaunch") },
    };
    for (const QStringList &forwarded : others)
        EXPECT_FALSE(CommandVerbs::fromForwarded(forwarded)) << forwarded.join(u' ').toStdString();
    // The other verbs forward nothing of this kind.
    const auto search = IntentsCommandLine::parse({ QStringLiteral("search"), QStringLiteral("x") });
    // A search parses as a command, yet leaves nothing to forward as a verb.
    EXPECT_TRUE(IntentsCommandLine::forwardedArguments(std::get<IntentsCommandLine::Command>(search)).isEmpty());
}

} // namespace
} // namespace tessaly::test
