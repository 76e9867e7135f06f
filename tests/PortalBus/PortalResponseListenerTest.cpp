/*
 * Sends Response signals over one bus connection to a PortalResponseListener on another and checks
 * what is left of their results. No portal name is claimed: the listener is given the sender's
 * unique bus name, and the signals are sent directly with FakeScreenshotPortal::sendResponse.
 */
#include "Platform/ScreenCapture/PortalResponseListener.h"
#include "tests/PortalBus/FakeScreenshotPortal.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// The portal's Response is read like any other input from another program: whatever its
// owner sends, the listener keeps only a few short entries.
TEST(PortalResponseListenerTest, keepsOnlyAFewShortResults)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("TESSALY_PRIVATE_SESSION_BUS"))
        << "run through scripts/with-private-session-bus, never on the user's bus";
    QDBusConnection portalBus
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("listener-portal"));
    ASSERT_TRUE(portalBus.isConnected());
    const QString uri = QStringLiteral("file:///tmp/shot.png");
    QVariantMap many;
    // The keys are padded to five digits, k00000 to k09999, and a QVariantMap is sorted, so "uri"
    // goes out as the last of 10001 entries. That is why this case expects it to be dropped.
    for (int i = 0; i < 10000; ++i)
        many.insert(QStringLiteral("k%1").arg(i, 5, 10, QLatin1Char('0')), i);
    struct Case {
        const char *name;
        QString uri;
        QVariantMap extra;
        bool keepsUri;
        qsizetype mostKept;
    };
    const std::vector<Case> cases {
        { "an ordinary answer", uri, { { QStringLiteral("color"), 3 } }, true, 2 },
        { "a uri of 1 MiB", QStringLiteral("file:///tmp/") + QString(1024 * 1024, QLatin1Char('a')), {},
            false, 0 },
        { "ten thousand entries", uri, many, false, PortalResponseListener::maximumResultEntries },
        { "a key of 1 MiB", uri, { { QString(1024 * 1024, QLatin1Char('k')), 1 } }, true, 1 },
        { "a list and a nested map", uri,
            { { QStringLiteral("list"), QStringList(1000, QStringLiteral("x")) },
                { QStringLiteral("map"), QVariantMap { { QStringLiteral("a"), 1 } } } },
            true, 1 },
    };
    // A new handle and a new listener per case (t1, t2 and so on) keep one case's answer from
    // being read as the next one's.
    int n = 0;
    for (const Case &c : cases) {
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/test/t%1").arg(++n);
        PortalResponseListener listener(QDBusConnection::sessionBus(), portalBus.baseService());
        // Listening has to come before sending: the bus does not keep a signal for someone who
        // subscribes later.
        ASSERT_TRUE(listener.listen(handle)) << c.name;
        FakeScreenshotPortal::sendResponse(portalBus, handle, 0, c.uri, c.extra);
        ASSERT_TRUE(processEventsUntil([&] { return listener.answer().has_value(); }, 20000)) << c.name;
        const QVariantMap &results = listener.answer()->results;
        // An upper bound, not an exact count; whether the uri survived is checked separately
        // below.
        EXPECT_LE(results.size(), c.mostKept) << c.name;
        EXPECT_EQ(results.contains(QStringLiteral("uri")), c.keepsUri) << c.name;
        if (c.keepsUri) {
            EXPECT_EQ(results.value(QStringLiteral("uri")).toString(), uri) << c.name;
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("listener-portal"));
}

} // namespace
} // namespace tessaly::test
