// The `tessaly` verbs against the running program on a private session bus and a real X
// display: search, the latest code on the display's clipboard, opening a screenshot, bad usage,
// another user's call, and no program running.

#include "StoreTestSupport.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "tessaly/Intents/IntentBridge.h"
#include "tessaly/Intents/IntentsDBusService.h"
#include "tessaly/Intents/ScreenshotIntents.h"
#include "tests/support/TessalyProcess.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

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

TEST(IntentsX11, VerbsReachTheRunningLibrary)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    seedLibrary(home.path());
    TessalyProcess program(home.path());
    program.start();
    ASSERT_TRUE(program.waitForLog(QStringLiteral("library opened"))) << program.log.toStdString();

    QString out;
    ASSERT_EQ(runVerb(program, { QStringLiteral("search"), QStringLiteral("invoice") }, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(uuidText(sampleScreenshot(5).id()))) << out.toStdString();
    EXPECT_FALSE(out.contains(uuidText(sampleScreenshot(6).id()))); // private
    EXPECT_FALSE(out.contains(uuidText(sampleScreenshot(7).id()))); // trashed

    ASSERT_EQ(runVerb(program, { QStringLiteral("latest-code") }, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("482913"))) << out.toStdString();
    // The running program serves the code on the display's clipboard, marked secret.
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(waitUntil([&] { return clipboard->text() == QStringLiteral("482913"); }));
    const QMimeData *data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    ASSERT_EQ(runVerb(program,
                  { QStringLiteral("--json"), QStringLiteral("similar"), uuidText(sampleScreenshot(5).id()) },
                  &out),
        0)
        << out.toStdString();
    EXPECT_TRUE(out.trimmed().startsWith(u'[')) << out.toStdString();

    // Bad usage never reaches the program.
    for (const QStringList &bad : { QStringList { QStringLiteral("frobnicate") },
             QStringList { QStringLiteral("search"),
                 QStringLiteral("a\x01"
                                "b") },
             QStringList { QStringLiteral("similar"), QStringLiteral("not-a-uuid") } })
        EXPECT_EQ(runVerb(program, bad, &out), 2) << bad.join(u' ').toStdString();

    // `open` hands the deep link to the running copy.
    const qsizetype mark = program.mark();
    EXPECT_EQ(
        runVerb(program, { QStringLiteral("open"), uuidText(sampleScreenshot(5).id()).toLower() }, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(program.waitForLog(QStringLiteral("handleOpenURLs: opening screenshot"), mark))
        << program.log.toStdString();

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(processWaitMs));
    // No copy runs: the retry sentence and its own status.
    EXPECT_EQ(runVerb(program, { QStringLiteral("latest-code") }, &out), 3);
    EXPECT_TRUE(out.contains(QStringLiteral("Open Tessaly once, then try again."))) << out.toStdString();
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
