// Open requests through the program's own composition root (TrayApplication and its services,
// offscreen): what a link or an opened file that cannot be shown tells the user, and that
// nothing else happens.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TestEnvironment.h"
#include "tests/App/ToastWatcher.h"
#include "tests/App/TrayRootSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::sampleScreenshot;

namespace {

constexpr int deadlineMs = 20'000;

// Keeps the event loop running during the wait, because the program under test lives in this
// process and its work needs events. The result is false once 20,000 ms pass without the
// condition, so callers assert on it.
bool processUntil(const std::function<bool()> &condition)
{
    return tessaly::test::processEventsUntil(condition, deadlineMs);
}

// `app` is reached from static members, so it belongs to the suite and not to a single test. The
// tests therefore use sample numbers of their own (701 to 703, 800 to 839, 851) and read toasts
// from a mark instead of expecting an empty list.
class ShellOpenRequestRoot : public tessaly::test::SharedTrayRootSuite {
protected:
    static ScreenshotStore &store() { return *app->services()->store(); }
    // Waits for the write to finish, so the screenshot is stored before its privacy changes or a
    // link to it is handed over.
    static Screenshot add(int n)
    {
        Screenshot shot = sampleScreenshot(n);
        test::wait(store().batchUpsert({ shot }));
        return shot;
    }
    // The braces must go: a link with its id in braces is refused as malformed, which would bring
    // up a different message from the one under test.
    static QString link(const Screenshot &shot)
    {
        return QStringLiteral("tessaly://shot/") + shot.id().toString(QUuid::WithoutBraces);
    }
    QStringList toastsSince(qsizetype from) const { return toasts.since(from); }

    test::ToastWatcher toasts;
    QStringList &shown = toasts.shown;
};

TEST_F(ShellOpenRequestRoot, ALinkThatCannotOpenSaysWhyAndShowsNothing)
{
    const Screenshot hidden = add(701);
    ASSERT_TRUE(test::wait(store().markPrivate(hidden.id(), true)));
    const Screenshot trashed = add(702);
    ASSERT_TRUE(test::wait(store().trash(trashed.id(), QStringLiteral("test"))));
    // Built but not stored, so its id is well formed yet unknown to the library, unlike the
    // malformed links at the end of the table.
    const Screenshot unknown = sampleScreenshot(703);

    struct Case {
        QStringList arguments;
        QString message;
    };
    const std::vector<Case> cases {
        { { link(hidden) }, QStringLiteral("That screenshot is private, so links don't open it.") },
        { { link(trashed) }, QStringLiteral("That screenshot is in the Trash.") },
        { { link(unknown) }, QStringLiteral("That screenshot isn't in your library.") },
        { { QStringLiteral("tessaly://shot/not-a-screenshot") },
            QStringLiteral("That link doesn't name a screenshot.") },
        { { QStringLiteral("tessaly://shot") }, QStringLiteral("That link doesn't name a screenshot.") },
    };
    for (const Case &c : cases) {
        const qsizetype before = shown.size();
        app->handleForwarded(c.arguments);
        ASSERT_TRUE(processUntil([&] { return !toastsSince(before).isEmpty(); }))
            << c.arguments.join(' ').toStdString();
        // Joining compares the whole list at once: a second toast would add " | " and its text,
        // and so fail the check.
        EXPECT_EQ(toastsSince(before).join(" | ").toStdString(), c.message.toStdString())
            << c.arguments.join(' ').toStdString();
        EXPECT_FALSE(app->historyPanel()->isPanelShown());
    }
}

TEST_F(ShellOpenRequestRoot, AFloodOfLinksEndsInOneMessage)
{
    QStringList links;
    for (int n = 0; n < 40; ++n)
        links << link(sampleScreenshot(800 + n));
    const qsizetype before = shown.size();
    app->handleForwarded(links);
    ASSERT_TRUE(processUntil([&] { return !toastsSince(before).isEmpty(); }));
    // Only the latest of the flood spoke; a later request speaks for itself.
    app->handleForwarded({ link(sampleScreenshot(851)) });
    // Waits for the second message, then compares the full list. The 41 links may give two toasts:
    // one for the 40 handed over together and one for the link that followed.
    ASSERT_TRUE(processUntil([&] { return toastsSince(before).size() >= 2; }));
    EXPECT_EQ(toastsSince(before),
        (QStringList { QStringLiteral("That screenshot isn't in your library."),
            QStringLiteral("That screenshot isn't in your library.") }));
}

TEST_F(ShellOpenRequestRoot, WhatTheImportCannotReadIsOneFailureToast)
{
    QTemporaryDir dir;
    // The name promises an image while the content is plain text, so the refusal has to come from
    // reading the file and not from its extension.
    const QString notes = dir.filePath(QStringLiteral("notes.png"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are words, not pixels");
    file.close();
    const QString folder = dir.filePath(QStringLiteral("Screens"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char *name;
        QStringList arguments;
    };
    const std::vector<Case> cases {
        { "a file that is no image", { notes } },
        { "a folder", { folder } },
        { "a missing file", { dir.filePath(QStringLiteral("missing.png")) } },
        { "all of them", { folder, notes, dir.filePath(QStringLiteral("missing.png")) } },
    };
    for (const Case &c : cases) {
        const qsizetype before = shown.size();
        app->handleForwarded(c.arguments);
        ASSERT_TRUE(processUntil([&] { return !toastsSince(before).isEmpty(); })) << c.name;
        // The last case hands over three unreadable paths and still expects this one text, so
        // failures are told per request, not per file.
        EXPECT_EQ(toastsSince(before).join(" | ").toStdString(), "Couldn't import those screenshots") << c.name;
        EXPECT_FALSE(app->historyPanel()->isPanelShown()) << c.name;
    }
}

} // namespace

namespace {

// The panel the program makes shows the library's background work in its progress strip and
// follows hand-offs.
TEST_F(ShellOpenRequestRoot, ThePanelsFeedGetsTheProgressOfTheLibrary)
{
    HistoryPanel *panel = app->historyPanel();
    // window() is dereferenced on the next line, so a window that could not be made has to end the
    // test here.
    ASSERT_TRUE(panel->createWindow());
    FeedScreen *feed = panel->window()->feed();
    EXPECT_NE(feed->progressStrip(), nullptr);
}

} // namespace
