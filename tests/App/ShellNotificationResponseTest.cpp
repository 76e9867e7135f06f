// Notices and the user's answers: each category's buttons, what stays in the process, and
// every answer reaching its handler (or nothing, for a dismissal or a stranger's notice).

#include "Platform/Notifications/FakeDesktopNotifications.h"
#include "tessaly/Notifications/NotificationActionHandler.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Joins a NotificationActionHandler to a fake desktop and to callbacks that write each call as
// text, so an answer is checked by comparing strings. post() sends a notice through the handler
// and returns the desktop's id for it; invoke() or dismiss() on the fake with that id then plays
// the user. The handler's liveCount() shows whether it still holds a notice that waits for an
// answer.
struct ResponseFixture {
    ResponseFixture()
    {
        // The callbacks capture this, so the fixture has to stay where it was built.
        NotificationActionHandler::Delegate d;
        d.retrySync = [this] { calls << QStringLiteral("retrySync"); };
        // A bool is formatted as a number, so an unpinned panel reads "panel(0)".
        d.presentHistoryPanel = [this](bool pinned) { calls << QStringLiteral("panel(%1)").arg(pinned); };
        d.openScreenshot = [this](QUuid id, bool preview) {
            calls << QStringLiteral("open(%1,%2)").arg(id.toString(QUuid::WithoutBraces)).arg(preview);
        };
        d.copyText = [this](const QString &value) { calls << QStringLiteral("copy(%1)").arg(value); };
        d.shareScreenshot = [this](QUuid id) { calls << QStringLiteral("share(%1)").arg(id.toString(QUuid::WithoutBraces)); };
        handler = std::make_unique<NotificationActionHandler>(desktop, std::move(d));
    }
    uint32_t post(const QString &category, const QVariantMap &info)
    {
        // Filled by the callback through a reference to this local, so the fake has to answer
        // before post() returns. A refusal leaves it empty and comes out as 0.
        std::optional<uint32_t> posted;
        handler->post(category, QStringLiteral("Title"), QStringLiteral("Body"), info, [&](std::optional<uint32_t> id) { posted = id; });
        return posted.value_or(0);
    }
    FakeDesktopNotifications desktop;
    QStringList calls;
    // Declared last and so destroyed first, while the desktop it was built on and the list its
    // callbacks write to still exist.
    std::unique_ptr<NotificationActionHandler> handler;
};

// Written in capitals, while QUuid::toString gives small letters. That is why the expected calls
// use toLower().
const QString kId = QStringLiteral("0B6E1C4A-3D2F-4E5A-9B8C-7D6E5F4A3B2C");

} // namespace

TEST(ShellNotificationResponses, EachCategoryHasItsButtonsAndTheNoticeCarriesNoValue)
{
    EXPECT_EQ(NotificationActionHandler::categories().size(), 7);
    struct Case {
        const char *category;
        QStringList actions;
    };
    for (const Case &c : { Case { "SYNC_FAILED", { "RETRY_SYNC", "OPEN_SCREENSHOT" } }, Case { "ICLOUD_FULL", { "MANAGE_STORAGE" } },
             Case { "DETECTED_DATA", { "COPY_DETECTED_DATA", "OPEN_SCREENSHOT" } },
             Case { "SYNC_COMPLETE", { "OPEN_SCREENSHOT" } },
             Case { "CROSS_DEVICE_ARRIVAL", { "OPEN_SCREENSHOT", "SHARE_SCREENSHOT" } }, Case { "SHARE_INVITE", { "OPEN_SCREENSHOT" } },
             Case { "NOT_A_CATEGORY", {} } }) {
        // Keys are gathered in the order given and compared as a whole list, so a change of button
        // order fails too. An unknown category gives an empty list.
        QStringList keys;
        for (const auto &[key, title] : NotificationActionHandler::actionsOf(QString::fromLatin1(c.category)))
            keys << key;
        EXPECT_EQ(keys, c.actions) << c.category;
    }

    ResponseFixture f;
    // Share passes on the screenshot a notice names: a notice that names none leaves it out.
    f.post(QStringLiteral("CROSS_DEVICE_ARRIVAL"), {});
    ASSERT_EQ(f.desktop.posted.size(), 1);
    // takeFirst() also removes the notice, so the size check after the next post expects 1 again.
    EXPECT_EQ(f.desktop.posted.takeFirst().actions.size(), 1);
    const QString secret = QStringLiteral("hunter2-secret");
    f.post(QStringLiteral("DETECTED_DATA"), { { QStringLiteral("screenshotID"), kId }, { QStringLiteral("detectedValue"), secret } });
    ASSERT_EQ(f.desktop.posted.size(), 1);
    const DesktopNotifications::Notice &notice = f.desktop.posted.constFirst();
    EXPECT_FALSE(notice.title.contains(secret));
    EXPECT_FALSE(notice.body.contains(secret));
    for (const auto &[key, title] : notice.actions)
        EXPECT_FALSE(key.contains(secret) || title.contains(secret));
    EXPECT_EQ(f.handler->liveCount(), 1);
}

TEST(ShellNotificationResponses, EveryAnswerReachesItsHandler)
{
    struct Case {
        const char *action; // the desktop's key; "default" is the click on the notice
        bool withScreenshot;
        QString expected; // empty: nothing happens
    };
    const QString open = QStringLiteral("open(%1,0)").arg(kId.toLower());
    // The notice is always posted as DETECTED_DATA, yet RETRY_SYNC and MANAGE_STORAGE still run:
    // the handler goes by the key, not by the category's own buttons. A click or a share without a
    // usable screenshot falls back to the unpinned panel, and an unknown key calls nothing.
    for (const Case &c : {
             Case { "RETRY_SYNC", true, QStringLiteral("retrySync") },
             Case { "MANAGE_STORAGE", true, QStringLiteral("panel(0)") },
             Case { "COPY_DETECTED_DATA", true, QStringLiteral("copy(DE89 3704 0044 0532 0130 00)") },
             Case { "OPEN_SCREENSHOT", true, open },
             Case { "default", true, open },
             Case { "default", false, QStringLiteral("panel(0)") },
             Case { "SHARE_SCREENSHOT", true, QStringLiteral("share(%1)").arg(kId.toLower()) },
             Case { "SHARE_SCREENSHOT", false, QStringLiteral("panel(0)") },
             Case { "COPY_SCREENSHOT", false, QString() },
         }) {
        ResponseFixture f;
        QVariantMap info { { QStringLiteral("detectedValue"), QStringLiteral("DE89 3704 0044 0532 0130 00") } };
        // The case without a screenshot keeps the key but gives it text that does not parse as a
        // UUID, so an unreadable id is what gets tested, not a missing entry.
        info.insert(QStringLiteral("screenshotID"), c.withScreenshot ? kId : QStringLiteral("not-a-uuid"));
        const uint32_t id = f.post(QStringLiteral("DETECTED_DATA"), info);
        // 0 would mean that nothing was posted, and the cases expecting no call would then pass
        // without testing anything.
        ASSERT_NE(id, 0u);
        f.desktop.invoke(id, QString::fromLatin1(c.action));
        // An empty expectation has to become an empty list; a list holding one empty string would
        // not match.
        EXPECT_EQ(f.calls, c.expected.isEmpty() ? QStringList() : QStringList { c.expected }) << c.action;
        // Closed with the answer: a repeat of the signal for that id does nothing.
        EXPECT_EQ(f.handler->liveCount(), 0);
        f.desktop.invoke(id, QString::fromLatin1(c.action));
        EXPECT_EQ(f.calls.size(), c.expected.isEmpty() ? 0 : 1) << c.action;
    }
}

TEST(ShellNotificationResponses, DismissalsRefusalsAndStrangersDoNothing)
{
    ResponseFixture f;
    const uint32_t id = f.post(QStringLiteral("SYNC_FAILED"), { { QStringLiteral("screenshotID"), kId } });
    f.desktop.dismiss(id);
    // The key is a known one, so only the unknown id can stop it from reaching retrySync.
    f.desktop.invoke(99, QStringLiteral("RETRY_SYNC")); // not one of ours
    EXPECT_TRUE(f.calls.isEmpty());
    EXPECT_EQ(f.handler->liveCount(), 0);

    f.desktop.refuse = true;
    // A refused notice has no id and leaves no live entry behind.
    EXPECT_EQ(f.post(QStringLiteral("SYNC_FAILED"), {}), 0u);
    EXPECT_EQ(f.handler->liveCount(), 0);
}
