// The `tessaly` verbs against the running program on a private session bus and a real X
// display: search found and not found (text and JSON alike), the latest code on the display's
// clipboard, opening a screenshot, bad usage, another user's call, no program running, and
// `open` starting the program when none runs.

#include "StoreTestSupport.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "tessaly/Intents/IntentBridge.h"
#include "tessaly/Intents/IntentsDBusService.h"
#include "tessaly/Intents/ScreenshotIntents.h"
#include "tests/support/TessalyProcess.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

Screenshot seeded(int n, const QString &text, bool isPrivate = false, bool trashed = false)
{
    Screenshot s = sampleScreenshot(n);
    s.sha256 = QByteArray::number(n).leftJustified(32, '#');
    s.ocrText = text;
    s.ocrIndexed = true;
    s.isPrivate = isPrivate;
    if (trashed)
        s.trashedAt = s.createdAt;
    return s;
}

// The library the program finds in `home`: rows 1..12, the 11th newest (2) with the code, three
// invoices of which one is private and one trashed.
void seedLibrary(const QString &home)
{
    const QString folder = home + QStringLiteral("/library/Tessaly");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::shared_ptr<AppDatabase> db = wait(AppDatabase::open(folder + QStringLiteral("/tessaly.sqlite")));
    db->migrate();
    for (int n = 1; n <= 12; ++n) {
        QString text = QStringLiteral("note %1").arg(n);
        if (n == 2)
            text = QStringLiteral("Your verification code is 482913");
        if (n >= 5 && n <= 7)
            text = QStringLiteral("Invoice %1").arg(n);
        wait(db->save(seeded(n, text, n == 6, n == 7)));
    }
}

int runVerb(TessalyProcess &program, const QStringList &arguments, QString *output)
{
    const int status = program.runOther(arguments);
    *output = program.otherLog;
    return status;
}

// The screenshot ids a verb's output names, in order (text lines or JSON alike).
QStringList idsIn(const QString &output)
{
    QStringList ids;
    const QRegularExpression uuid(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    for (auto match = uuid.globalMatch(output); match.hasNext();)
        ids << match.next().captured();
    return ids;
}

QString idOf(int n)
{
    return uuidText(sampleScreenshot(n).id());
}

TEST(IntentsX11, VerbsReachTheRunningLibrary)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    seedLibrary(home.path());
    TessalyProcess program(home.path());
    program.start();
    ASSERT_TRUE(program.waitForLog(QStringLiteral("library opened"))) << program.log.toStdString();

    // What a script sees: the status, ids that must be there and ids that must not.
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        QStringList shows;
        QStringList hides;
    };
    const QStringList newestNotes { idOf(12), idOf(11), idOf(10), idOf(9), idOf(8) };
    const std::vector<Case> cases {
        { "search found", { QStringLiteral("search"), QStringLiteral("invoice") }, 0, { idOf(5) },
            { idOf(6) /* private */, idOf(7) /* trashed */ } },
        // Nine notes match; the text form shows the first five, newest first.
        { "search first five", { QStringLiteral("search"), QStringLiteral("note") }, 0, newestNotes,
            { idOf(4), idOf(3) } },
        { "search first five as JSON", { QStringLiteral("--json"), QStringLiteral("search"), QStringLiteral("note") },
            0, newestNotes, { idOf(4), idOf(3) } },
        { "search not found", { QStringLiteral("search"), QStringLiteral("zebra") }, 1, {}, {} },
        { "search not found as JSON", { QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("zebra") },
            1, {}, {} },
        // Nothing here has a feature print to compare: an empty list, and its status.
        { "similar finds none", { QStringLiteral("--json"), QStringLiteral("similar"), idOf(5) }, 1, {}, {} },
        { "unknown verb", { QStringLiteral("frobnicate") }, 2, {}, {} },
        { "control character", { QStringLiteral("search"), QStringLiteral("a\x01" "b") }, 2, {}, {} },
        { "bad uuid", { QStringLiteral("similar"), QStringLiteral("not-a-uuid") }, 2, {}, {} },
        { "open bad uuid", { QStringLiteral("open"), QStringLiteral("not-a-uuid") }, 2, {}, {} },
    };
    for (const Case &c : cases) {
        QString out;
        EXPECT_EQ(runVerb(program, c.arguments, &out), c.status) << c.name << ": " << out.toStdString();
        for (const QString &id : c.shows)
            EXPECT_TRUE(out.contains(id)) << c.name << ": " << out.toStdString();
        for (const QString &id : c.hides)
            EXPECT_FALSE(out.contains(id)) << c.name << ": " << out.toStdString();
        if (c.status == 1)
            EXPECT_TRUE(idsIn(out).isEmpty()) << c.name << ": " << out.toStdString();
    }
    // The JSON form lists exactly what the text form lists, in the same order.
    QString text;
    QString json;
    ASSERT_EQ(runVerb(program, { QStringLiteral("search"), QStringLiteral("note") }, &text), 0);
    ASSERT_EQ(runVerb(program, { QStringLiteral("--json"), QStringLiteral("search"), QStringLiteral("note") }, &json), 0);
    EXPECT_TRUE(json.trimmed().startsWith(u'[')) << json.toStdString();
    EXPECT_EQ(idsIn(json), idsIn(text));
    EXPECT_EQ(idsIn(text), newestNotes);

    QString out;
    ASSERT_EQ(runVerb(program, { QStringLiteral("latest-code") }, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("482913"))) << out.toStdString();
    // The running program serves the code on the display's clipboard, marked secret.
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(waitUntil([&] { return clipboard->text() == QStringLiteral("482913"); }));
    const QMimeData *data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    // `open` hands the deep link to the running copy.
    const qsizetype mark = program.mark();
    EXPECT_EQ(runVerb(program, { QStringLiteral("open"), idOf(5).toLower() }, &out), 0) << out.toStdString();
    EXPECT_TRUE(program.waitForLog(QStringLiteral("handleOpenURLs: opening screenshot"), mark))
        << program.log.toStdString();

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(processWaitMs));
    // No copy runs: the retry sentence and its own status, and nothing else on the console. Qt
    // warned about invalid types as the program ended, now and then: each verb runs a few times.
    for (int round = 0; round < 8; ++round) {
        for (const QStringList &verb : { QStringList { QStringLiteral("latest-code") },
                 QStringList { QStringLiteral("search"), QStringLiteral("invoice") } }) {
            EXPECT_EQ(runVerb(program, verb, &out), 3) << verb.join(u' ').toStdString();
            EXPECT_EQ(out.trimmed(), QStringLiteral("Open Tessaly once, then try again.")) << out.toStdString();
        }
    }
}

// The session bus's answer to who owns `name` now: its process, or 0 when nobody does.
uint ownerProcess(const QString &name)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(name).value())
        return 0;
    return bus->servicePid(name).value();
}

TEST(IntentsX11, OpenWithoutTheProgramStartsItAndReturns)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    seedLibrary(home.path());
    finishOnboarding(home.path());
    const QString instance = QString::fromLatin1(DBusSingleInstanceChannel::serviceName);
    ASSERT_EQ(ownerProcess(instance), 0u);

    // The verb ends (runOther gives up at the deadline) while the copy it started runs on.
    TessalyProcess script(home.path());
    QString out;
    ASSERT_EQ(runVerb(script, { QStringLiteral("open"), idOf(5) }, &out), 0) << out.toStdString();
    const uint started = ownerProcess(instance);
    ASSERT_NE(started, 0u);

    // The copy writes its log to the library's folder: the panel came up showing the screenshot.
    LibraryLog log(home.path());
    EXPECT_TRUE(log.waitFor(QStringLiteral("handoff: selected ") + idOf(5).left(8))) << log.text();
    EXPECT_TRUE(log.waitFor(QStringLiteral("panel: revealed"))) << log.text();
    EXPECT_TRUE(waitUntil(
        [] { return !TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$")).isEmpty(); }));

    // Ended as logout ends it; it gives the name back once it has closed its library.
    ASSERT_EQ(::kill(pid_t(started), SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return ownerProcess(instance) == 0; }));
    EXPECT_TRUE(log.waitFor(QStringLiteral("quit: services stopped, database closed"))) << log.text();
}

TEST(IntentsX11, ACallFromAnotherUserIsRefused)
{
    StoreFixture f;
    IntentBridge bridge;
    bridge.store = f.store.get();
    ScreenshotIntents intents({ &bridge, nullptr, {}, &f.clock });
    QDBusConnection serving
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intents-serving"));
    ASSERT_TRUE(serving.isConnected());
    int asked = 0;
    IntentsDBusService service(
        intents, serving, [&asked](QDBusConnection, QString) -> QCoro::Task<std::optional<uint>> {
            ++asked;
            co_return uint(::getuid()) + 1;
        });
    ASSERT_TRUE(service.registerObject());
    QDBusMessage call
        = QDBusMessage::createMethodCall(serving.baseService(), QLatin1String(IntentsDBusService::objectPath),
            QLatin1String(IntentsDBusService::interfaceName), QStringLiteral("LatestCode"));
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    EXPECT_TRUE(pending.isError());
    EXPECT_EQ(pending.error().type(), QDBusError::AccessDenied);
    EXPECT_EQ(asked, 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("intents-serving"));
}

} // namespace
} // namespace tessaly::test
