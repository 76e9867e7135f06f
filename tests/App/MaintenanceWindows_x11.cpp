// The running program on a real X server, as a user: a capture marked private from the panel's
// menu comes back from the Private window, and the same capture moved to the Trash comes back
// from the Trash window. Both windows are opened from the tray icon's menu.

#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QTemporaryDir>

#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tessaly;
using test::TessalyProcess;
using test::finishOnboarding;
using test::waitUntil;

namespace {

// One text column of the newest screenshot in the library ("" for NULL, null string while there
// is none).
QString newestColumn(const QString &databasePath, const char *column)
{
    if (!QFile::exists(databasePath))
        return {};
    sqlite3 *db = nullptr;
    QString value;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql
            = QByteArray("SELECT ifnull(") + column + ", '') FROM screenshot ORDER BY rowid DESC LIMIT 1";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

QRect geometryOf(const QString &window)
{
    QString text;
    TessalyProcess::runTool({ QStringLiteral("getwindowgeometry"), window }, &text);
    const QRegularExpressionMatch position
        = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
    if (!position.hasMatch() || !size.hasMatch())
        return {};
    return { position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
        size.captured(2).toInt() };
}

QString mouseLocation()
{
    QString location;
    TessalyProcess::runTool({ QStringLiteral("getmouselocation"), QStringLiteral("--shell") }, &location);
    return location;
}

// The window under the pointer.
QString windowUnderPointer()
{
    return QRegularExpression(QStringLiteral("WINDOW=(\\d+)")).match(mouseLocation()).captured(1);
}

QPoint pointerPosition()
{
    const QString location = mouseLocation();
    return { QRegularExpression(QStringLiteral("X=(-?\\d+)")).match(location).captured(1).toInt(),
        QRegularExpression(QStringLiteral("Y=(-?\\d+)")).match(location).captured(1).toInt() };
}

// What lies on the screen, for a failure's message: the window under the pointer and each
// visible window of ours with its place.
std::string screenReport()
{
    QStringList lines { QStringLiteral("under the pointer: ") + windowUnderPointer() };
    for (const QString &window : TessalyProcess::visibleWindows()) {
        const QRect place = geometryOf(window);
        lines << QStringLiteral("ours: %1 at %2,%3 %4x%5")
                     .arg(window)
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height());
    }
    return lines.join(u'\n').toStdString();
}

// Right-clicks with `click` (xdotool arguments that move the pointer and click button 3) and
// gives the menu that opens: a menu opens under the pointer, so it is the new window of ours
// there, or right beside it where the menu was kept out of the bar the tray icon sits in (the
// desktop reserves that bar, and a menu stays within the rest). Any other window of ours that
// comes or goes meanwhile (a toast, the edge strip the hidden panel leaves) is not taken for it.
QString openMenu(const QStringList &click)
{
    // At most the height of the tray host's bar.
    constexpr int besideThePointer = 32;
    const QStringList before = TessalyProcess::visibleWindows();
    QString menu;
    // The tray host may still be laying its icons out and take the click itself (its own window
    // then lies under the pointer): a click that opened nothing is given again.
    for (int attempt = 0; attempt < 3 && menu.isEmpty(); ++attempt) {
        TessalyProcess::runTool(click);
        waitUntil(
            [&] {
                const QString under = windowUnderPointer();
                const QPoint pointer = pointerPosition();
                for (const QString &window : TessalyProcess::visibleWindows()) {
                    if (before.contains(window))
                        continue;
                    const QRect place = geometryOf(window);
                    if (window == under
                        || place
                               .adjusted(
                                   -besideThePointer, -besideThePointer, besideThePointer, besideThePointer)
                               .contains(pointer)) {
                        menu = window;
                        return true;
                    }
                }
                return false;
            },
            test::eventDeadlineMs / 3);
    }
    return menu;
}

// Picks the entry `upPresses` from the bottom of the open `menu` and waits for the menu to
// close. The keys go to the menu's window itself. Typed at the keyboard they would go wherever
// the input focus is until the menu grabs the keyboard, a moment after it shows: some were lost
// that way, or the menu closed with the focus moving, and the entry was never picked.
void pickFromMenu(const QString &menu, int upPresses)
{
    // The menu opens under the pointer, and the entry the pointer rests on becomes the current
    // one whenever the menu hears of the pointer: between two key presses, that moved the pick
    // to another entry. With the pointer away from the menu no entry is current when the keys
    // come, and the first Up selects the last entry.
    TessalyProcess::runTool({ QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("900") });
    EXPECT_TRUE(waitUntil([&] { return windowUnderPointer() != menu; })) << "the pointer stayed on the menu";
    QStringList keys { QStringLiteral("key"), QStringLiteral("--window"), menu, QStringLiteral("--delay"),
        QStringLiteral("120") };
    for (int i = 0; i < upPresses; ++i)
        keys << QStringLiteral("Up");
    keys << QStringLiteral("Return");
    TessalyProcess::runTool(keys);
    EXPECT_TRUE(waitUntil([&] { return !TessalyProcess::visibleWindows().contains(menu); }))
        << "the menu stayed open";
}

// Opens the menu of the panel's first (only) screenshot and picks the entry `upPresses` from the
// bottom: the entries end with "Mark Private", then "Move to Trash" for a capture without
// annotations.
void pickFromScreenshotMenu(int upPresses)
{
    const QStringList panels = TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$"));
    ASSERT_FALSE(panels.isEmpty());
    const QRect panel = geometryOf(panels.last());
    ASSERT_TRUE(panel.isValid());
    const QString menu = openMenu({ QStringLiteral("mousemove"), QString::number(panel.center().x()),
        QString::number(panel.top() + 180), QStringLiteral("click"), QStringLiteral("3") });
    ASSERT_FALSE(menu.isEmpty()) << "no menu on the screenshot\n" << screenReport();
    pickFromMenu(menu, upPresses);
}

// Right click on the tray icon and the entry `upPresses` from the bottom of its menu (Quit,
// Settings, Help, Export Library, Private, Trash: the section titles are not entries).
void pickFromTrayMenu(const QString &icon, int upPresses)
{
    const QString menu = openMenu({ QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
        QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("3") });
    ASSERT_FALSE(menu.isEmpty()) << "no menu on the tray icon\n" << screenReport();
    pickFromMenu(menu, upPresses);
}

// Escape in the panel's feed hides the panel, so that what a test does next starts from the
// desktop alone.
void hidePanel(TessalyProcess &app)
{
    const QStringList panels = TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$"));
    if (panels.isEmpty())
        return;
    const qsizetype mark = app.mark();
    TessalyProcess::runTool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), panels.last() });
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("Escape") });
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: hidden"), mark)) << app.log.mid(mark).toStdString();
    // The program logs the hide as it asks for it; the X server takes the window away in its own
    // time, and until then a click on the tray icon lands on the panel.
    ASSERT_TRUE(waitUntil([&] { return !TessalyProcess::visibleWindows().contains(panels.last()); }))
        << "the panel's window stayed on the screen";
}

// Activates the window named `title` once it is shown, then types the keys into it.
void typeInto(const QString &title, const QStringList &keys)
{
    QStringList windows;
    ASSERT_TRUE(waitUntil([&] { return !(windows = TessalyProcess::visibleWindows(title)).isEmpty(); }));
    TessalyProcess::runTool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.last() });
    TessalyProcess::runTool(
        QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("120") } + keys);
}

TEST(MaintenanceWindowsX11, APrivateAndATrashedCaptureComeBackThroughTheirWindows)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    finishOnboarding(home.path());
    TessalyProcess app(home.path());
    ASSERT_NO_FATAL_FAILURE(app.startUntilReady());
    // The icon's window is embedded in the tray host a moment after the item is installed.
    QString icon;
    ASSERT_TRUE(waitUntil([&] { return !(icon = TessalyProcess::trayIconWindow()).isEmpty(); }));

    // A capture lands in the library and the panel comes up with it.
    qsizetype mark = app.mark();
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+6") });
    const QString database = home.path() + QStringLiteral("/library/Tessaly/tessaly.sqlite");
    QString id;
    ASSERT_TRUE(waitUntil([&] { return !(id = newestColumn(database, "id")).isEmpty(); }))
        << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    // The panel may come up before its feed lists the capture: a right click there meets the
    // feed's own menu or no menu at all.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("feed: showing 1 screenshots"), mark))
        << app.log.mid(mark).toStdString();

    // Mark Private from the screenshot's menu in the panel. The panel that has just come up may
    // still take the input focus, which closes a menu opened a moment before, keys unread: then
    // the menu is opened again (never more than three times).
    bool isPrivate = false;
    for (int attempt = 0; attempt < 3 && !isPrivate; ++attempt) {
        pickFromScreenshotMenu(2);
        isPrivate = waitUntil([&] { return newestColumn(database, "isPrivate") == QStringLiteral("1"); },
            test::processWaitMs / 3);
    }
    ASSERT_TRUE(isPrivate) << "trashed at: " << newestColumn(database, "trashedAt").toStdString() << "\n"
                           << screenReport() << "\n"
                           << app.log.mid(mark).toStdString();

    // Private… from the tray menu lists it; Return makes it visible again.
    hidePanel(app);
    mark = app.mark();
    // The feed went down to none as the capture became private; it lists it again after this.
    const qsizetype beforeRestore = mark;
    // From the bottom: Quit, Settings, Help, Export, Junk Triage (on by default), Private.
    pickFromTrayMenu(icon, 6);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("private list shown: 1 screenshots"), mark))
        << app.log.mid(mark).toStdString();
    typeInto(QStringLiteral("^Tessaly Private$"), { QStringLiteral("Home"), QStringLiteral("Return") });
    ASSERT_TRUE(app.waitForLog(
        QStringLiteral("remove from private ") + id.left(8).toUpper() + QStringLiteral(": done"), mark))
        << app.log.mid(mark).toStdString();
    EXPECT_EQ(newestColumn(database, "isPrivate"), QStringLiteral("0"));
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("Escape") });

    // Back in the feed: the panel offers it again, and it goes to the Trash from there.
    mark = app.mark();
    TessalyProcess::runTool(
        { QStringLiteral("click"), QStringLiteral("--window"), icon, QStringLiteral("1") });
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("feed: showing 1 screenshots"), beforeRestore))
        << app.log.mid(beforeRestore).toStdString();
    pickFromScreenshotMenu(1);
    // The confirmation's default is Cancel: Tab to "Move to Trash" and press it.
    typeInto(QStringLiteral("^Move to Trash\\?$"), { QStringLiteral("Tab"), QStringLiteral("space") });
    ASSERT_TRUE(waitUntil([&] { return !newestColumn(database, "trashedAt").isEmpty(); }))
        << app.log.mid(mark).toStdString();

    // Trash… from the tray menu lists it; Return restores the selected row.
    hidePanel(app);
    mark = app.mark();
    pickFromTrayMenu(icon, 7);
    typeInto(QStringLiteral("^Tessaly Trash$"), { QStringLiteral("Home"), QStringLiteral("Return") });
    ASSERT_TRUE(app.waitForLog(QStringLiteral("restoreScreenshots: 1 restored, 0 failed"), mark))
        << app.log.mid(mark).toStdString();
    EXPECT_TRUE(newestColumn(database, "trashedAt").isEmpty());
}

} // namespace
