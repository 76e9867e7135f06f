/*
 * Covers the two ends of a received share: turning an app link into the cloud's share address and
 * back, and accepting the share it leads to. Links are checked first for an exact round trip and
 * then against a list of near misses, each of which must fail with the same opening message. The
 * acceptor is run against a cloud that stays silent, on a clock the test moves by hand, so its
 * time limit is tested without real waiting.
 */
#include "Sharing/ShareLink.h"
#include "Sharing/ShareAcceptor.h"
#include "Sharing/ShareManager.h"
#include "tests/Sharing/ShareTestSupport.h"
#include "tests/support/ForwardingCloudService.h"

#include "Platform/Cloud/ContainerShares.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace tessaly::test;
using namespace std::chrono_literals;

// 22 characters, with both letter cases, an underscore and a hyphen, so a changed case or an
// escaped character would show up in the comparison.
const QString kToken = QStringLiteral("AbCdEfGhIjKlMnOpQrSt_-");

TEST(ShareLinkTest, ALinkAndTheCloudsShareUrlMapOneToOne)
{
    const QUrl cloud = ContainerShares::shareUrl(kToken);
    const QUrl link = ShareLink::fromShareURL(cloud);
    EXPECT_EQ(link.toString(), QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/") + kToken);
    EXPECT_TRUE(ShareLink::isShareLink(link));
    const Result<QUrl> back = ShareLink::shareURL(link);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, cloud);
    // An address that is not the cloud's own gives an empty URL instead of a link.
    EXPECT_TRUE(
        ShareLink::fromShareURL(QUrl(QStringLiteral("https://example.com/share/") + kToken)).isEmpty());
}

TEST(ShareLinkTest, HostileLinksAreRefusedWithOneMessage)
{
    const QString good = QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/") + kToken;
    // Most entries differ from the accepted link in a single part, so each one exercises its own
    // check. Appending "x", for example, makes the token 23 characters long, and a bare trailing
    // slash already counts as an extra path part.
    for (const QString &text : {
             QStringLiteral("tessaly://share/iCloud.other.app/") + kToken, // another container
             QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/short"), // not a token we hand out
             QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/") + kToken + QStringLiteral("x"),
             QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/..%2F..%2Fetc%2Fpasswd"),
             good + QStringLiteral("/extra"), // extra path parts
             good + QStringLiteral("/"),
             QStringLiteral("tessaly://share//iCloud.halvrn7.tessaly/") + kToken,
             QStringLiteral("tessaly://share/") + kToken,
             QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly"),
             good + QStringLiteral("?next=file:///etc"), // a query
             good + QStringLiteral("#frag"),
             QStringLiteral("tessaly://user@share/iCloud.halvrn7.tessaly/") + kToken,
             QStringLiteral("tessaly://share:99/iCloud.halvrn7.tessaly/") + kToken,
             QStringLiteral("tessaly://shot/iCloud.halvrn7.tessaly/") + kToken,
             QStringLiteral("tessaly-cloud://iCloud.halvrn7.tessaly/share/") + kToken,
         }) {
        const Result<QUrl> parsed = ShareLink::shareURL(QUrl(text));
        EXPECT_FALSE(parsed.ok()) << text.toStdString();
        if (!parsed.ok()) {
            // Only the start is compared, so the message may go on with details.
            EXPECT_TRUE(parsed.error().message.startsWith(ShareLink::refusalMessage())) << text.toStdString();
        }
    }
}

// An acceptance the cloud never answers.
class SilentCloud final : public ForwardingCloudService {
public:
    SilentCloud(CloudService &inner, Clock &clock)
        : ForwardingCloudService(inner)
        , m_clock(clock)
    {
    }
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata) override
    {
        // Counted before the coroutine suspends, so the call shows up even though it gets no
        // answer.
        ++accepts;
        // Sleeps on the test's clock, far beyond the acceptor's limit of 30 seconds, so it is the
        // limit that ends the wait.
        QCoro::Task<> silence = m_clock.sleep(std::chrono::hours(24));
        co_await silence;
        co_return CloudError::make(CloudErrorCode::networkFailure);
    }
    int accepts = 0;

private:
    Clock &m_clock;
};

TEST(ShareAcceptorTest, AnAcceptanceWithoutAnswerStallsAfterThirtySeconds)
{
    TwoAccounts accounts;
    SilentCloud silent(accounts.bob(), accounts.clock);
    ShareAcceptor acceptor(&silent, accounts.clock);
    bool done = false;
    std::optional<ShareAcceptor::AcceptError::Kind> kind;
    // Takes references as parameters rather than captures, since a coroutine's frame keeps its
    // parameters but not the lambda's captures. Without an exception the kind stays empty and the
    // comparison below fails.
    auto awaitOutcome = [](ShareAcceptor &a, bool &finished,
                            std::optional<ShareAcceptor::AcceptError::Kind> &into) -> QCoro::Task<> {
        try {
            QCoro::Task<> accepting = a.accept(CloudShareMetadata {});
            co_await accepting;
        } catch (const ShareAcceptor::AcceptError &error) {
            into = error.kind;
        }
        finished = true;
    };
    QCoro::Task<> running = awaitOutcome(acceptor, done, kind);
    QCoreApplication::processEvents();
    // One millisecond short of the limit; the next advance makes it exactly 30,000 ms.
    accounts.clock.advance(29'999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    accounts.clock.advance(1ms);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(kind, std::optional(ShareAcceptor::AcceptError::Kind::stalled));
    EXPECT_EQ(silent.accepts, 1);
    // Without a cloud nothing is sent.
    ShareAcceptor none(nullptr, accounts.clock);
    try {
        wait(none.accept(CloudShareMetadata {}));
        ADD_FAILURE() << "accepted without a cloud";
    } catch (const ShareAcceptor::AcceptError &error) {
        EXPECT_EQ(error.kind, ShareAcceptor::AcceptError::Kind::notConfigured);
    }
}

} // namespace
} // namespace tessaly
