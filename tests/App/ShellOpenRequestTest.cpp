/*
 * Checks how open requests are parsed and carried out, with the program around them replaced by
 * recorders. LaunchArguments::parse turns argument texts into URLs to keep and refusals to report,
 * and OpenRequestHandler acts on both through callbacks. OpenRequestFixture fills those callbacks
 * with lambdas that append to lists, so a test sets the importer's counts and the library states,
 * calls the handler, then reads what was posted, shown or reported. The fake coroutines finish
 * without suspending, which lets tests read results right after the call; a burst of refusals is
 * told later, when a manual clock is advanced.
 */
#include "Core/ManualClock.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Holds letters in upper case, so its toLower() is a different text for the same UUID and the
// tests can tell whether case is accepted and normalised.
const QString id = QStringLiteral("0F6C2E1A-1111-4222-8333-944445555666");

TEST(ShellDeepLink, OnlyShotLinksWithACanonicalUuid)
{
    struct Case {
        QString url;
        bool opens;
    };
    // The id is the first non-empty path segment after the host "shot": a doubled slash and a
    // trailing "/extra" do no harm. The id itself must be the plain 36-character form. left(35)
    // drops one digit and is refused, and so are braces, although QUuid can parse them.
    const QList<Case> cases {
        { "tessaly://shot/" + id, true },
        { "tessaly://shot/" + id.toLower(), true },
        { "tessaly://shot/" + id + "/extra", true },
        { "tessaly://shot//" + id, true },
        { "tessaly://shot", false },
        { "tessaly://shot/", false },
        { "tessaly://shot/{" + id + "}", false },
        { "tessaly://shot/" + id.left(35), false },
        { "tessaly://shots/" + id, false },
        { "tessaly://view/" + id, false },
        { "https://shot/" + id, false },
        { "tessaly://shot/..%2F..%2Fetc%2Fpasswd", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(deepLinkScreenshotId(QUrl(c.url)).has_value(), c.opens) << c.url.toStdString();
}

struct LaunchArgumentsFixture : ::testing::Test {
    // `image` is the canonical path because parse() resolves symbolic links: link.png has to come
    // out as shot.png, and the temporary directory may itself lie behind a link. The three bytes
    // written are no real image, which is enough here since parsing accepts the file without
    // decoding it.
    LaunchArgumentsFixture()
    {
        QFile file(dir.filePath(QStringLiteral("shot.png")));
        file.open(QIODevice::WriteOnly);
        file.write("png");
        file.close();
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
        QFile::link(dir.filePath(QStringLiteral("shot.png")), dir.filePath(QStringLiteral("link.png")));
        image = QFileInfo(dir.filePath(QStringLiteral("shot.png"))).canonicalFilePath();
    }
    QTemporaryDir dir;
    QString image;
};

TEST_F(LaunchArgumentsFixture, ForwardedArgumentsAreCheckedOneByOne)
{
    struct Case {
        QString argument;
        QString kept; // empty: refused
        QString refusal;
    };
    // A kept link gets its id in upper case, and a kept file becomes a canonical file URL. In the
    // /proc path, "/proc/self/../.." climbs back to the root and "etc/.." cancels itself, which
    // leaves /nonexistent. The last two rows are refused for their form: a trailing newline, and a
    // text one character over the limit.
    const QList<Case> cases {
        { "tessaly://shot/" + id.toLower(), "tessaly://shot/" + id, {} },
        { "tessaly://shot/not-a-uuid", {}, "bad deep link" },
        // Share links travel as parsed; the sharing side refuses a bad one in words of its own.
        { "tessaly://share/iCloud.halvrn7.tessaly/AbCdEfGhIjKlMnOpQrSt_-",
            "tessaly://share/iCloud.halvrn7.tessaly/AbCdEfGhIjKlMnOpQrSt_-", {} },
        { "tessaly://share/iCloud.other.app/x/y", "tessaly://share/iCloud.other.app/x/y", {} },
        { "http://example.com/x.png", {}, "unsupported link" },
        { "smb://server/share/x.png", {}, "unsupported link" },
        { image, QUrl::fromLocalFile(image).toString(), {} },
        { QUrl::fromLocalFile(image).toString(), QUrl::fromLocalFile(image).toString(), {} },
        { dir.filePath("link.png"), QUrl::fromLocalFile(image).toString(), {} },
        { "shot.png", {}, "relative path" },
        // What the import cannot read is its to tell: folders and missing files are kept.
        { dir.filePath("folder"), QUrl::fromLocalFile(QFileInfo(dir.filePath("folder")).canonicalFilePath()).toString(),
            {} },
        { dir.filePath("missing.png"), QUrl::fromLocalFile(dir.filePath("missing.png")).toString(), {} },
        { "/proc/self/../../etc/../nonexistent", "file:///nonexistent", {} },
        { "--eject-volume", {}, "unknown option" },
        { QStringLiteral("tessaly://shot/%1\n").arg(id), {}, "malformed argument" },
        { QString(LaunchArguments::maxArgumentLength + 1, u'a'), {}, "malformed argument" },
    };
    for (const Case &c : cases) {
        // No base directory is passed, as for arguments from another copy, so "shot.png" is
        // refused as relative even though the file exists in `dir`.
        const LaunchArguments parsed = LaunchArguments::parse({ c.argument });
        if (c.kept.isEmpty()) {
            EXPECT_TRUE(parsed.urls.isEmpty()) << c.argument.left(80).toStdString();
            EXPECT_EQ(parsed.refusals, QStringList { c.refusal }) << c.argument.left(80).toStdString();
        } else {
            ASSERT_EQ(parsed.urls.size(), 1) << c.argument.toStdString();
            EXPECT_EQ(parsed.urls.first().toString(), c.kept);
            EXPECT_TRUE(parsed.refusals.isEmpty());
        }
    }
}

TEST_F(LaunchArgumentsFixture, OwnCommandLineResolvesRelativePathsAndKeepsOrder)
{
    const LaunchArguments parsed = LaunchArguments::parse(
        { "--relaunch", "shot.png", "tessaly://shot/" + id, "bogus://x" }, dir.path());
    EXPECT_TRUE(parsed.relaunch);
    ASSERT_EQ(parsed.urls.size(), 2);
    EXPECT_EQ(parsed.urls[0], QUrl::fromLocalFile(image));
    EXPECT_EQ(parsed.toForward(), (QStringList { "--relaunch", image, "tessaly://shot/" + id }));
    EXPECT_EQ(parsed.refusals.size(), 1);
}

TEST(ShellLaunchArguments, TooManyArgumentsAreRefusedWhole)
{
    // One more than the limit, and each would be accepted alone, so the empty result shows that
    // the list is refused as a whole instead of being cut to the limit.
    const QStringList many(LaunchArguments::maxArguments + 1, QStringLiteral("tessaly://shot/") + id);
    const LaunchArguments parsed = LaunchArguments::parse(many);
    EXPECT_TRUE(parsed.urls.isEmpty());
    EXPECT_EQ(parsed.refusals.size(), 1);
}

// Returns preset counts whatever files it gets, so a test chooses the outcome. Each call adds one
// list to `imported`, which lets a test tell one call with two files from two calls with one.
class RecordingImporter : public OpenedFilesImporter {
public:
    QCoro::Task<Counts> importFiles(QList<QUrl> files) override
    {
        imported.append(files);
        co_return counts;
    }
    Counts counts;
    QList<QList<QUrl>> imported;
};

struct OpenRequestFixture : ::testing::Test {
    OpenRequestFixture()
    {
        QObject::connect(&center, &InProcessNotificationCenter::posted,
            [this](const QString &name, const QVariantMap &info) { posts.append({ name, info }); });
    }
    // Set `states` before calling this: the look-up is installed only when the map has entries at
    // that moment, and without it a link opens unchecked. The callbacks hold `this`, so the
    // handler must not outlive the fixture. With a null clock, refusals are told at once.
    std::unique_ptr<OpenRequestHandler> handler(bool withImporter, Clock *clock = nullptr)
    {
        OpenRequestHandler::Dependencies deps;
        deps.clock = clock;
        deps.notificationCenter = &center;
        deps.presentHistoryPanel = [this](bool pinned, bool drag) { panels.append({ pinned, drag }); };
        if (withImporter)
            deps.importer = [this] { return &importer; };
        deps.showImportedToast = [this](int n, int scanned) { toasts.append(QStringLiteral("imported %1/%2").arg(n).arg(scanned)); };
        deps.showFailureToast = [this](QString message) { toasts.append(message); };
        deps.reportFailure = [this](QString operation, QString) { reports.append(operation); };
        if (!states.isEmpty()) {
            deps.openable = [this](QUuid screenshot) -> QCoro::Task<OpenRequestHandler::Openable> {
                // An id that is not in the map counts as missing, which is how the test gets an
                // unknown screenshot from a fresh UUID.
                co_return states.value(screenshot, OpenRequestHandler::Openable::missing);
            };
        }
        return std::make_unique<OpenRequestHandler>(deps);
    }
    // Where screenshots stand in the library; empty: no look-up at all.
    QMap<QUuid, OpenRequestHandler::Openable> states;

    InProcessNotificationCenter center;
    RecordingImporter importer;
    QList<std::pair<QString, QVariantMap>> posts;
    QList<std::pair<bool, bool>> panels;
    QStringList toasts;
    QStringList reports;
};

TEST_F(OpenRequestFixture, DeepLinkShowsThePanelAndHandsOffWithoutPreview)
{
    auto h = handler(true);
    // The second URL names no screenshot and the third has a foreign scheme, so three URLs give
    // one post and one panel.
    h->handleOpenURLs({ QUrl("tessaly://shot/" + id), QUrl("tessaly://shot"), QUrl("other://shot/" + id) });
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].first, QStringLiteral("tessaly.handoffScreenshot"));
    EXPECT_EQ(posts[0].second.value("screenshotID").toUuid(), QUuid(id));
    EXPECT_EQ(posts[0].second.value("openPreview"), QVariant(false));
    EXPECT_EQ(panels, (QList<std::pair<bool, bool>> { { false, false } }));
    EXPECT_TRUE(importer.imported.isEmpty());
}

TEST_F(OpenRequestFixture, OnlyALiveScreenshotOpensTheOthersSayWhy)
{
    using Openable = OpenRequestHandler::Openable;
    const QUuid live = QUuid::createUuid(), hidden = QUuid::createUuid(), trashed = QUuid::createUuid();
    states = { { live, Openable::live }, { hidden, Openable::isPrivate }, { trashed, Openable::trashed } };
    auto h = handler(true);
    struct Case {
        QUuid id;
        QString message; // empty: opens
    };
    const QList<Case> cases { { hidden, OpenRequestHandler::refusalMessage(Openable::isPrivate) },
        { trashed, OpenRequestHandler::refusalMessage(Openable::trashed) },
        { QUuid::createUuid(), OpenRequestHandler::refusalMessage(Openable::missing) }, { live, {} } };
    for (const Case &c : cases) {
        toasts.clear();
        posts.clear();
        panels.clear();
        h->openScreenshot(c.id, true);
        // Lets work queued by the look-up run before the lists are read; the checks for an empty
        // list would otherwise pass too early.
        QCoreApplication::processEvents();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(toasts.isEmpty());
            ASSERT_EQ(posts.size(), 1);
            EXPECT_EQ(posts[0].second.value("screenshotID").toUuid(), c.id);
            EXPECT_EQ(posts[0].second.value("openPreview"), QVariant(true));
            EXPECT_EQ(panels.size(), 1);
        } else {
            EXPECT_EQ(toasts, QStringList { c.message });
            EXPECT_TRUE(posts.isEmpty());
            EXPECT_TRUE(panels.isEmpty());
        }
    }
    // The table takes its expected texts from refusalMessage() itself, so it would still pass if
    // private and trashed shared one message. This check rules that out.
    EXPECT_NE(OpenRequestHandler::refusalMessage(Openable::isPrivate),
        OpenRequestHandler::refusalMessage(Openable::trashed));
}

TEST_F(OpenRequestFixture, RefusedArgumentsAreToldOnceAndBadLinksReachTheRunningCopy)
{
    auto h = handler(true);
    const LaunchArguments parsed = LaunchArguments::parse({ QStringLiteral("tessaly://shot/nope"),
        QStringLiteral("tessaly://shot"), QStringLiteral("/nonexistent/a.png") });
    // The copy that got them forwards the bad links, so the running copy can tell the user, and
    // the missing file, which the running copy's import reports.
    EXPECT_EQ(parsed.toForward(), (QStringList { "/nonexistent/a.png", "tessaly://shot/nope", "tessaly://shot" }));
    // Two refused links give one toast. The missing file was kept by the parser, so it is not
    // among the refusals and adds nothing here.
    h->reportRefusals(parsed.refusals);
    EXPECT_EQ(toasts, QStringList { "That link doesn't name a screenshot." });
    toasts.clear();
    h->reportRefusals({ QStringLiteral("relative path") });
    EXPECT_TRUE(toasts.isEmpty());
    h->reportRefusals({ QStringLiteral("unknown option") });
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_TRUE(panels.isEmpty());
}

TEST_F(OpenRequestFixture, TheRefusedLinksOfABurstAreToldInOneToastThatCountsThem)
{
    ManualClock clock;
    auto h = handler(true, &clock);
    struct Case {
        const char *name;
        int reports;
        int linksEach;
        QString toast;
    };
    // The plural text depends on the number of reports, not of links: one report with three links
    // keeps the singular message, while three reports of two links each are counted as 6. The
    // "relative path" added to each report is left out of the count.
    const std::vector<Case> cases {
        { "one forward of one link", 1, 1, QStringLiteral("That link doesn't name a screenshot.") },
        { "one forward of three links", 1, 3, QStringLiteral("That link doesn't name a screenshot.") },
        { "a flood of forwards", 5000, 1, QStringLiteral("5000 links could not be opened") },
        { "forwards of two links each", 3, 2, QStringLiteral("6 links could not be opened") },
    };
    for (const Case &c : cases) {
        toasts.clear();
        for (int i = 0; i < c.reports; ++i) {
            h->reportRefusals(QStringList(c.linksEach, QStringLiteral("bad deep link"))
                + QStringList { QStringLiteral("relative path") });
            // Each within the quiet time of the one before: one burst, however long it lasts.
            if (i % 1000 == 999)
                clock.advance(OpenRequestHandler::refusalBurstQuiet / 2);
        }
        EXPECT_TRUE(toasts.isEmpty()) << c.name;
        clock.advance(OpenRequestHandler::refusalBurstQuiet);
        EXPECT_EQ(toasts, QStringList { c.toast }) << c.name;
    }
    // Refusals naming nothing to open start no burst.
    toasts.clear();
    h->reportRefusals({ QStringLiteral("unknown option") });
    clock.advance(OpenRequestHandler::refusalBurstQuiet * 2);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(OpenRequestFixture, ActivitiesNeedAUuidText)
{
    auto h = handler(true);
    // The key depends on the activity: a search result carries "identifier", a viewed screenshot
    // "screenshotID". Text that is no UUID, a number and an unknown activity each return false and
    // leave the panel alone.
    EXPECT_FALSE(h->continueScreenshotActivity(OpenRequestHandler::searchResultActivity, { { "identifier", "abc" } }));
    EXPECT_FALSE(h->continueScreenshotActivity(OpenRequestHandler::viewScreenshotActivity, { { "screenshotID", 42 } }));
    EXPECT_FALSE(h->continueScreenshotActivity("other.activity", { { "screenshotID", id } }));
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_TRUE(h->continueScreenshotActivity(OpenRequestHandler::searchResultActivity, { { "identifier", id } }));
    EXPECT_EQ(posts.last().second.value("openPreview"), QVariant(false));
    EXPECT_TRUE(h->continueScreenshotActivity(
        OpenRequestHandler::viewScreenshotActivity, { { "screenshotID", id }, { "openPreview", true } }));
    EXPECT_EQ(posts.last().second.value("openPreview"), QVariant(true));
}

TEST_F(OpenRequestFixture, OpenedFilesImportThenToastAndPinnedPanel)
{
    auto h = handler(true);
    // The counts are new, duplicate and failed files in that order. One new and one duplicate out
    // of two files give "imported 1/2", so the duplicate counts as scanned but not as imported.
    importer.counts = { 1, 1, 0 };
    const QUrl a = QUrl::fromLocalFile("/tmp/a.png"), b = QUrl::fromLocalFile("/tmp/b.png");
    h->handleOpenURLs({ a, QUrl("tessaly://shot/" + id), b });
    ASSERT_EQ(importer.imported.size(), 1);
    EXPECT_EQ(importer.imported[0], (QList<QUrl> { a, b }));
    // The deep link first, then the import's pinned panel.
    EXPECT_EQ(panels, (QList<std::pair<bool, bool>> { { false, false }, { true, false } }));
    EXPECT_EQ(toasts, QStringList { "imported 1/2" });
}

TEST_F(OpenRequestFixture, NothingImportedIsAFailureAndNoImporterIgnoresFiles)
{
    auto h = handler(true);
    importer.counts = { 0, 0, 2 };
    h->handleOpenURLs({ QUrl::fromLocalFile("/tmp/a.png") });
    EXPECT_EQ(reports, QStringList { "mac_app_open_files_import" });
    EXPECT_EQ(toasts, QStringList { "Couldn't import those screenshots" });
    EXPECT_TRUE(panels.isEmpty());

    auto without = handler(false);
    without->handleOpenURLs({ QUrl::fromLocalFile("/tmp/a.png") });
    // Still 1 from the first handler's call: the handler without an importer passed nothing on.
    EXPECT_EQ(importer.imported.size(), 1);
}

TEST_F(OpenRequestFixture, DroppedPathsGoToTheImporterAsFilesAndAreFailuresWithoutOne)
{
    importer.counts = { 2, 1, 0 };
    // In a URL, "#" would start a fragment and "?" a query, so parsing these paths as URL text
    // would cut the second name short.
    const QStringList paths { QStringLiteral("/tmp/drop one.png"), QStringLiteral("/tmp/#two?.png") };
    const OpenedFilesImporter::Counts counts
        = test::wait(OpenRequestHandler::importDroppedFiles(&importer, paths));
    ASSERT_EQ(importer.imported.size(), 1);
    // Characters that mean something in a URL stay part of the file name.
    EXPECT_EQ(importer.imported[0][0].toLocalFile(), paths[0]);
    EXPECT_EQ(importer.imported[0][1].toLocalFile(), paths[1]);
    EXPECT_EQ(counts.newCount, 2);
    EXPECT_EQ(counts.duplicates, 1);

    const OpenedFilesImporter::Counts none = test::wait(OpenRequestHandler::importDroppedFiles(nullptr, paths));
    // Without an importer, both paths are counted as failures, so the caller can still tell the
    // user that the drop did not work.
    EXPECT_EQ(none.failures, 2);
    EXPECT_EQ(none.newCount + none.duplicates, 0);
}

} // namespace
