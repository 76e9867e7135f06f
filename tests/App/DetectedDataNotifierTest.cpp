// The detected-data notice: one per screenshot (also across launches), only for a screenshot
// taken in the last ten minutes that is neither redacted, private nor trashed, never while a
// window of the program is in use; the secret kinds show no value; the picture is a private
// copy that goes when the notice closes. Over a private session bus with the real notification
// layer: a notice goes out while the service runs; once it quits, notices are skipped as not
// authorized and nothing is remembered, so a later recognition still announces them.

#include "tessaly/Notifications/DetectedDataNotifier.h"
#include "Core/ManualClock.h"
#include "Drawing/Stroke.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Notifications/FakeDesktopNotifications.h"
#include "Platform/Notifications/FakeNotificationAuthorization.h"
#include "Platform/Notifications/FreedesktopNotificationAuthorization.h"
#include "Platform/Notifications/FreedesktopNotifications.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/NotificationSettings.h"
#include "tessaly/Notifications/NotificationThumbnailAttachment.h"
#include "tests/support/RecordingNotificationServer.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// The text holds two detectable items, a code and an e-mail address. The tests expect only the
// code, 482913, in the notice body and on the clipboard side.
const QString codeText = QStringLiteral("Your verification code is 482913. Contact help@example.com");

class DetectedDataNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = AppDatabase::inMemory(clock);
        database->migrate();
        // An ini file in the temporary folder, so a test can drop the settings object and open the
        // same file again as a relaunch would.
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        NotificationActionHandler::Delegate answers;
        // Copied text lands in a list instead of a clipboard, which lets a test check both the
        // value and how often it was copied.
        answers.copyText = [this](const QString &value) { copied << value; };
        handler = std::make_unique<NotificationActionHandler>(desktop, std::move(answers));
        notifier = makeNotifier();
    }
    // A null argument selects the fixture's own handler or authorization. The bus test passes its
    // own pair, while the settings and the clock stay those of the fixture, so remembered ids are
    // read from the same place.
    std::unique_ptr<DetectedDataNotifier> makeNotifier(
        NotificationActionHandler *notices = nullptr, NotificationAuthorization *authorizing = nullptr)
    {
        DetectedDataNotifier::Dependencies deps;
        deps.notifications = notices ? notices : handler.get();
        deps.authorization = authorizing ? authorizing : &authorization;
        deps.defaults = settings.get();
        deps.clock = &clock;
        // Reads windowVisible when called, not when the notifier is built, so a test can flip the
        // flag between two calls. The counter it raises is how note() tells a started task from an
        // early return.
        deps.noAppWindowVisible = [this] {
            ++tasksStarted; // the first step of every notice task
            return !windowVisible;
        };
        return std::make_unique<DetectedDataNotifier>(std::move(deps));
    }
    // Stores a screenshot that qualifies for a notice unless shape spoils it. The shape runs after
    // the defaults, so it may override any of them, such as the age.
    Screenshot insert(const std::function<void(Screenshot &)> &shape = {})
    {
        Screenshot row(QUuid::createUuid());
        row.sourceLocalId = row.id().toString();
        // The bytes of the id stand in for a real digest, which keeps the value different for each
        // inserted row.
        row.sha256 = row.id().toRfc4122();
        // Sixty seconds old by the manual clock, well inside the ten-minute limit. The clock moves
        // only by hand, so a slow test run does not age the row.
        row.createdAt = clock.now().addSecs(-60);
        row.width = 100;
        row.height = 100;
        if (shape)
            shape(row);
        // Waits for the write to finish, because a notice task started right afterwards has to
        // find the row in the database.
        test::wait(database->dbWriter().write([row](SqlConnection &c) { ScreenshotRow::insert(c, row); }));
        return row;
    }
    // Hands the text over and waits for the notice's outcome; none when the entry returned
    // without starting a notice.
    std::optional<bool> note(const Screenshot &row, const std::optional<QString> &text)
    {
        // Three outcomes come back: true for delivered, false for a task that ran and posted
        // nothing that counts, and none for a call that returned before any task. The count is
        // taken before the call so that a change can only come from this call.
        const int started = tasksStarted;
        std::optional<bool> outcome;
        // Connected before the call, so a result signalled during notifyIfNeeded is not missed.
        // Signals for other screenshots are ignored by comparing the id.
        auto connection = QObject::connect(notifier.get(), &DetectedDataNotifier::noticeFinished,
            [&](QUuid id, bool delivered) {
                if (id == row.id())
                    outcome = delivered;
            });
        notifier->notifyIfNeeded(row.id(), text, *database);
        // Waits only if the counter moved, since without a task no signal would ever come. This
        // relies on the task's first step, the window check, having run by the time notifyIfNeeded
        // returns.
        if (tasksStarted != started)
            test::processEventsUntil([&] { return outcome.has_value(); });
        // The lambda refers to the local outcome, so it must be disconnected before this function
        // returns.
        QObject::disconnect(connection);
        return outcome;
    }

    // Members are destroyed in reverse order, so the notifier goes before the handler, the fakes,
    // the settings and the clock it points to. Keep it declared after them.
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<QSettings> settings;
    FakeDesktopNotifications desktop;
    FakeNotificationAuthorization authorization;
    std::unique_ptr<NotificationActionHandler> handler;
    std::unique_ptr<DetectedDataNotifier> notifier;
    bool windowVisible = false;
    int tasksStarted = 0;
    QStringList copied;
};

} // namespace

TEST_F(DetectedDataNotifierTest, AnnouncesTheCodeOnceWithCopyAndOpenAlsoAfterARelaunch)
{
    const Screenshot row = insert();
    EXPECT_EQ(note(row, codeText), true);
    ASSERT_EQ(desktop.posted.size(), 1);
    const DesktopNotifications::Notice &notice = desktop.posted.front();
    EXPECT_EQ(notice.title, QStringLiteral("Verification Code Found"));
    EXPECT_EQ(notice.body, QStringLiteral("482913"));
    EXPECT_EQ(notice.actions, NotificationActionHandler::actionsOf(QStringLiteral("DETECTED_DATA")));
    EXPECT_TRUE(notice.imagePath.isEmpty()) << "no thumbnail file: posted without a picture";
    // Ids are remembered in upper case and without braces. The other tests compare against, or
    // prefill, the list in this same form.
    EXPECT_EQ(notifier->notifiedScreenshotIDs(), QStringList { row.id().toString(QUuid::WithoutBraces).toUpper() });

    desktop.invoke(1, QString::fromLatin1(NotificationActionHandler::copyDetectedData));
    EXPECT_EQ(copied, QStringList { QStringLiteral("482913") });

    // Again, and after a relaunch with the settings read back from disk: nothing.
    EXPECT_FALSE(note(row, codeText).has_value());
    // Writes pending changes to the ini file before the object is replaced. The notifier is then
    // rebuilt on the reopened settings, so the remembered id has to come from what was stored.
    settings->sync();
    settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    notifier = makeNotifier();
    EXPECT_FALSE(note(row, codeText).has_value());
    EXPECT_EQ(desktop.posted.size(), 1);
}

TEST_F(DetectedDataNotifierTest, SkipsWhatMustNotBeAnnouncedAndRemembersOnlyDeliveries)
{
    // False and none are kept apart on purpose: conditions on the stored row are found out inside
    // the task and give false, while a text with nothing to announce is turned away before one
    // starts and gives none.
    struct Case {
        const char *name;
        std::function<void(Screenshot &)> shape;
        std::optional<QString> text;
        std::optional<bool> outcome; // none: returned before any task
    };
    // The first case is 601 seconds old, one second past the limit of 10 x 60 = 600. Each other
    // case changes a single thing, so a wrong outcome points to one rule.
    const std::vector<Case> cases {
        { "old", [this](Screenshot &s) { s.createdAt = clock.now().addSecs(-601); }, codeText, false },
        { "redacted",
            [](Screenshot &s) {
                s.annotations = std::vector<Stroke> { Stroke(QUuid::createUuid(), {}, CodableColor {}, 1,
                    Stroke::Tool::redact) };
            },
            codeText, false },
        { "private", [](Screenshot &s) { s.isPrivate = true; }, codeText, false },
        { "trashed", [this](Screenshot &s) { s.trashedAt = clock.now(); }, codeText, false },
        { "no data", {}, QStringLiteral("nothing to see here"), std::nullopt },
        { "no text", {}, std::nullopt, std::nullopt },
        { "empty text", {}, QString(), std::nullopt },
    };
    // A new row per case, so no outcome can be due to an id remembered from an earlier one. An
    // empty shape leaves the defaults untouched.
    for (const Case &c : cases)
        EXPECT_EQ(note(insert(c.shape), c.text), c.outcome) << c.name;

    // A window in use, a refused delivery: not remembered, so a later recognition tries again.
    const Screenshot row = insert();
    windowVisible = true;
    EXPECT_EQ(note(row, codeText), false);
    windowVisible = false;
    desktop.refuse = true;
    EXPECT_EQ(note(row, codeText), false);
    EXPECT_TRUE(notifier->notifiedScreenshotIDs().isEmpty());
    // Stricter than an empty list: after all the skipped cases and both refusals the key has not
    // even been written.
    EXPECT_FALSE(settings->contains(QLatin1String(DetectedDataNotifier::notifiedKey)));
    desktop.refuse = false;
    EXPECT_EQ(note(row, codeText), true);

    // Switched off: nothing.
    settings->setValue(QLatin1String(NotificationSettings::detectedDataKey), false);
    // Uses a new screenshot, because the previous one is now remembered and would give none even
    // with the setting on.
    EXPECT_FALSE(note(insert(), codeText).has_value());
}

TEST_F(DetectedDataNotifierTest, SecretKindsShowOnlyTheirKindAndTheListKeepsTheNewest2000)
{
    DetectedDataItem password;
    password.kind = DetectedDataItem::Kind::password;
    // Both the value and the display text carry the secret, so a body built from either of them
    // fails the check.
    password.value = password.display = QStringLiteral("hunter2!Secret");
    EXPECT_FALSE(DetectedDataNotifier::noticeBody(password).contains(password.value));
    DetectedDataItem iban;
    iban.kind = DetectedDataItem::Kind::iban;
    iban.value = iban.display = QStringLiteral("DE89370400440532013000");
    // Looks for digits from inside the number, right after DE89, so a body that masks only part of
    // the IBAN is caught as well.
    EXPECT_FALSE(DetectedDataNotifier::noticeBody(iban).contains(QStringLiteral("3704")));
    DetectedDataItem link;
    link.kind = DetectedDataItem::Kind::link;
    // Value and display differ here, which shows that the body of a kind that is not secret comes
    // from the display text.
    link.value = QStringLiteral("https://example.com/a");
    link.display = QStringLiteral("example.com/a");
    EXPECT_EQ(DetectedDataNotifier::noticeBody(link), link.display);

    QStringList full;
    for (int i = 0; i < DetectedDataNotifier::rememberedLimit; ++i)
        full << QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Stored after SetUp built the notifier, so this also needs the notifier to read the list from
    // the settings when it is used, not once at construction.
    settings->setValue(QLatin1String(DetectedDataNotifier::notifiedKey), full);
    const Screenshot row = insert();
    EXPECT_EQ(note(row, codeText), true);
    const QStringList kept = notifier->notifiedScreenshotIDs();
    EXPECT_EQ(kept.size(), DetectedDataNotifier::rememberedLimit);
    // With 2000 ids stored, the new one makes 2001 and the oldest, full.at(0), drops out. The
    // former second entry is now at the front and the new id is at the back.
    EXPECT_EQ(kept.front(), full.at(1));
    EXPECT_EQ(kept.back(), row.id().toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(DetectedDataNotifierTest, ThePictureIsAPrivateCopyRemovedWhenTheNoticeCloses)
{
    // Rows name their thumbnails inside the library's thumbnail folder.
    QDir().mkpath(AppFileLocations::thumbsDirectory());
    const QString thumbnail = AppFileLocations::thumbsPathPrefix() + QStringLiteral("thumb.jpg");
    {
        // The inner block closes the file, so its bytes are on disk before it is copied below.
        // They are not a decodable picture, so the attachment has to come from copying the file,
        // not from decoding it.
        QFile file(thumbnail);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg bytes");
    }
    const QString hiThumbnail = dir.filePath(QStringLiteral("hi.jpg"));
    QFile::copy(thumbnail, hiThumbnail);
    const Screenshot row = insert([&](Screenshot &s) { s.thumbnailPath = thumbnail; });
    ASSERT_EQ(note(row, codeText), true);
    const QString copy = desktop.posted.back().imagePath;
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_NE(copy, thumbnail);
    // Masks out everything but the read bits of group and others. An empty result means neither of
    // them can read the copy.
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Closing the notice must delete the copy and nothing else; the library's own thumbnail has to
    // survive.
    desktop.dismiss(1);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(thumbnail));

    // The high-resolution thumbnail only when no thumbnail path is set at all.
    Screenshot other(QUuid::createUuid());
    // A thumbnail path that is set but leads to no file gives no picture, even though the
    // high-resolution file exists. Only after the path is reset does that file get used.
    other.thumbnailPath = dir.filePath(QStringLiteral("gone.jpg"));
    other.hiThumbPath = hiThumbnail;
    EXPECT_FALSE(NotificationThumbnailAttachment::make(other));
    other.thumbnailPath.reset();
    const std::optional<QString> hi = NotificationThumbnailAttachment::make(other);
    ASSERT_TRUE(hi);
    // Each call must make a copy under a new path, so removing one notice's picture cannot take
    // away another's. Falling back to *hi makes a failed second copy compare equal and fail the
    // check too.
    EXPECT_NE(*hi, NotificationThumbnailAttachment::make(other).value_or(*hi));
    NotificationThumbnailAttachment::remove(*hi);
    EXPECT_FALSE(QFile::exists(*hi));
    NotificationThumbnailAttachment::remove(hiThumbnail); // not a copy of ours: kept
    EXPECT_TRUE(QFile::exists(hiThumbnail));
}

TEST_F(DetectedDataNotifierTest, WithoutAuthorizationNothingIsPostedAndNothingRemembered)
{
    authorization.authorized = false;
    const Screenshot row = insert();
    // False, not none: the lack of authorization is met inside a started task. The same row is
    // then announced once authorization is there, which shows the skip left no trace.
    EXPECT_EQ(note(row, codeText), false);
    EXPECT_TRUE(desktop.posted.isEmpty());
    EXPECT_TRUE(notifier->notifiedScreenshotIDs().isEmpty());
    authorization.authorized = true;
    EXPECT_EQ(note(row, codeText), true);
    EXPECT_EQ(desktop.posted.size(), 1);
}

TEST_F(DetectedDataNotifierTest, AServiceThatQuitsMidRunSkipsNoticesAsNotAuthorizedAndLosesNothing)
{
    if (!test::PrivateSessionBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // Declared before the server and both app-side objects, so the bus is torn down after
    // everything connected to it.
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    // Held by pointer so the test can end the service in the middle of its run by resetting it.
    auto server = std::make_unique<test::RecordingNotificationServer>(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(server->start());

    FreedesktopNotifications desktopService(QStringLiteral("Tessaly"), bus.connect(QStringLiteral("app")));
    FreedesktopNotificationAuthorization authorizing(clock, bus.connect(QStringLiteral("app")));
    NotificationActionHandler::Delegate answers;
    answers.copyText = [this](const QString &value) { copied << value; };
    NotificationActionHandler notices(desktopService, std::move(answers));
    desktopService.start();
    notifier = makeNotifier(&notices, &authorizing);

    // A thumbnail, so each notice carries a private picture copy.
    QDir().mkpath(AppFileLocations::thumbsDirectory());
    const QString thumbnail = AppFileLocations::thumbsPathPrefix() + QStringLiteral("bus.jpg");
    {
        QFile file(thumbnail);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg bytes");
    }
    const Screenshot first = insert([&](Screenshot &s) { s.thumbnailPath = thumbnail; });
    ASSERT_EQ(note(first, codeText), true);
    ASSERT_EQ(server->notices.size(), 1);
    EXPECT_EQ(server->notices.front().title, QStringLiteral("Verification Code Found"));
    // The actions travel as a flat list of key and label pairs. The default action, a click on the
    // notice itself, has an empty label.
    EXPECT_EQ(server->notices.front().actions,
        QStringList({ QStringLiteral("default"), QString(), QStringLiteral("COPY_DETECTED_DATA"),
            QStringLiteral("Copy"), QStringLiteral("OPEN_SCREENSHOT"), QStringLiteral("Open") }));
    // The hint carries a file URL, so it is turned back into a local path before the file can be
    // checked.
    const QString picture
        = QUrl(server->notices.front().hints.value(QStringLiteral("image-path")).toString()).toLocalFile();
    ASSERT_TRUE(QFile::exists(picture));
    server->invoke(7, QString::fromLatin1(NotificationActionHandler::copyDetectedData));
    // The action comes back over the bus, so events must be processed until the delegate has run;
    // checking at once would find the list empty.
    ASSERT_TRUE(test::processEventsUntil([&] { return !copied.isEmpty(); }));
    EXPECT_EQ(copied, QStringList { QStringLiteral("482913") });

    // The service quits: its notice is gone with it (the picture too), and the next screenshot's
    // notice is skipped as not authorized, not posted into nothing, and not remembered.
    server.reset();
    // Waits until the app side has seen the name lose its owner. Without this the next notice
    // could be attempted while the old service still counts as present.
    ASSERT_TRUE(test::processEventsUntil([&] { return desktopService.serviceOwner().isEmpty(); }));
    EXPECT_TRUE(test::processEventsUntil([&] { return !QFile::exists(picture); }));
    const Screenshot second = insert();
    // The window check has passed and the task has run, so the answer is false. The list below
    // still holds only the first screenshot, which leaves the second free to be announced later.
    EXPECT_EQ(note(second, codeText), false);
    EXPECT_EQ(notifier->notifiedScreenshotIDs(),
        QStringList { first.id().toString(QUuid::WithoutBraces).toUpper() });

    // A service again: the second screenshot is announced on its next recognition.
    test::RecordingNotificationServer again(bus.connect(QStringLiteral("service2")));
    ASSERT_TRUE(again.start());
    // Compares with the new service's own bus name, so the wait ends only when the app side has
    // switched to this very instance.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return desktopService.serviceOwner() == again.uniqueName(); }));
    EXPECT_EQ(note(second, codeText), true);
    // Exactly one notice reaches the new service: the second screenshot is announced there, and
    // the first, already remembered, is not repeated.
    ASSERT_EQ(again.notices.size(), 1);
    EXPECT_EQ(again.notices.front().title, QStringLiteral("Verification Code Found"));
}
