// The running program on a real X server: a capture by hot key, a link to it that reveals the
// panel with it selected, the tray icon that hides the panel again, and Escape in the panel's
// search field that clears the search and keeps the panel (a word no screenshot holds shows the
// feed's no-results card until then); the panel's own menus as the screen shows them.

#include "tests/support/TessalyProcess.h"
#include "tests/support/X11Screen.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tessaly;
using test::TessalyProcess;
using test::finishOnboarding;
using test::waitUntil;

namespace {

// The newest screenshot's id in the library at `databasePath`; empty while there is none.
QString newestScreenshotId(const QString &databasePath)
{
    if (!QFile::exists(databasePath))
        return {};
    sqlite3 *db = nullptr;
    QString id;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT id FROM screenshot ORDER BY rowid DESC LIMIT 1", -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            id = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return id;
}

// A left click on the icon itself. The test's tray host reserves no room at the screen edge, so
// the panel may lie over the icon: the click is sent to the icon's window, not to the point.
void clickTrayIcon(const QString &icon)
{
    TessalyProcess::runTool(
        { QStringLiteral("click"), QStringLiteral("--window"), icon, QStringLiteral("1") });
}

TEST(ShellOpenLinkX11, ALinkRevealsTheCaptureSelectedTheTrayHidesItAndEscapeOnlyClearsTheSearch)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    finishOnboarding(home.path());
    TessalyProcess app(home.path());
    ASSERT_NO_FATAL_FAILURE(app.startUntilReady());

    // A capture by the full-screen hot key lands in the library, and the panel comes up pinned
    // to show it.
    qsizetype mark = app.mark();
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+6") });
    ASSERT_TRUE(app.waitForLog(QStringLiteral("fullScreen captured"), mark)) << app.log.toStdString();
    const QString database = home.path() + QStringLiteral("/library/Tessaly/tessaly.sqlite");
    QString id;
    ASSERT_TRUE(waitUntil([&] { return !(id = newestScreenshotId(database)).isEmpty(); }))
        << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();

    // A left click on the tray icon while the panel is shown hides it.
    const QString icon = TessalyProcess::trayIconWindow();
    ASSERT_FALSE(icon.isEmpty());
    mark = app.mark();
    clickTrayIcon(icon);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("panel: hidden"), mark)) << app.log.mid(mark).toStdString();
    EXPECT_TRUE(waitUntil(
        [] { return TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$")).isEmpty(); }));

    // The capture's link, given to a second copy, reveals the panel with that screenshot selected.
    mark = app.mark();
    EXPECT_EQ(app.runOther({ QStringLiteral("tessaly://shot/") + id }), 0) << app.otherLog.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("handoff: selected ") + id.left(8).toUpper(), mark))
        << app.log.mid(mark).toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    EXPECT_FALSE(TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$")).isEmpty());

    // Opened by the link, the panel is not pinned: once the pointer has been in it, leaving it
    // hides it, as for a panel the hot edge revealed.
    mark = app.mark();
    TessalyProcess::runTool({ QStringLiteral("mousemove"), QStringLiteral("1800"), QStringLiteral("540") });
    // Out only once the program has seen the pointer in: on a loaded machine both moves could
    // otherwise reach it as one, and a panel the pointer never entered stays.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Pointer entered the panel"), mark))
        << app.log.mid(mark).toStdString();
    TessalyProcess::runTool({ QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("540") });
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Mouse left panel area"), mark))
        << app.log.mid(mark).toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("panel: hidden"), mark));

    // Shown again by the icon, the panel takes a search; Escape in the field clears it and the
    // panel stays.
    mark = app.mark();
    clickTrayIcon(icon);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    const QStringList panel = TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$"));
    ASSERT_FALSE(panel.isEmpty());
    TessalyProcess::runTool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), panel.last() });
    mark = app.mark();
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("ctrl+f") });
    TessalyProcess::runTool({ QStringLiteral("type"), QStringLiteral("zz") });
    // No screenshot holds the word: the feed shows its no-results card, not a blank feed.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("feed: no screenshot matches the search or the filter"), mark))
        << app.log.mid(mark).toStdString();
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("Escape") });
    ASSERT_TRUE(app.waitForLog(
        QStringLiteral("search: Escape cleared a search of 2 characters, the panel stays"), mark))
        << app.log.mid(mark).toStdString();
    // The cleared search brings the screenshot back.
    EXPECT_TRUE(app.waitForLog(QStringLiteral("feed: showing 1 screenshots"), mark)) << app.log.mid(mark).toStdString();
    // Had the panel taken that Escape as well, it would have said so in the same breath.
    const qsizetype afterFirst = app.mark();
    EXPECT_FALSE(app.log.mid(mark, afterFirst - mark).contains(QStringLiteral("Escape hides the panel")));
    EXPECT_FALSE(TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$")).isEmpty());
    // A second Escape, now in the feed, is the panel's own "hide".
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("Escape") });
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Escape hides the panel"), afterFirst))
        << app.log.mid(mark).toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("panel: hidden"), afterFirst));
}

// The geometry xdotool reports for `window`, in root coordinates; invalid when it cannot tell.
QRect windowGeometry(const QString &window)
{
    QString text;
    TessalyProcess::runTool({ QStringLiteral("getwindowgeometry"), window }, &text);
    const QRegularExpressionMatch at
        = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
    if (!at.hasMatch() || !size.hasMatch())
        return {};
    return QRect(at.captured(1).toInt(), at.captured(2).toInt(), size.captured(1).toInt(), size.captured(2).toInt());
}

QStringList visibleProgramWindows()
{
    QString text;
    TessalyProcess::runTool(
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"), QStringLiteral("tessaly") },
        &text);
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// Whether `window` (an id as xdotool prints it) is a tooltip. The pointer rests on a button whose
// click was lost until the click is given again, long enough for the button's tooltip, a new
// window just below it, to show.
bool isTooltip(xcb_connection_t *connection, const QString &window)
{
    const auto atom = [&](const char *name) {
        xcb_intern_atom_reply_t *reply
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t tooltip = atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, xcb_window_t(window.toUInt()), type, XCB_ATOM_ATOM, 0, 16), nullptr);
    bool found = false;
    if (reply) {
        const auto *types = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        found = std::find(types, types + count, tooltip) != types + count;
        std::free(reply);
    }
    return found;
}

// Whether `pixels` look like a drawn menu: one background colour over most of it and text in a
// clearly different shade. A box left unpainted is one flat colour.
bool looksDrawn(const std::vector<uint32_t> &pixels)
{
    if (pixels.empty())
        return false;
    std::map<uint32_t, size_t> counts;
    for (const uint32_t pixel : pixels)
        ++counts[pixel];
    const auto background = std::max_element(
        counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    const auto luma = [](uint32_t rgb) { return (((rgb >> 16) & 0xFF) * 3 + ((rgb >> 8) & 0xFF) * 6 + (rgb & 0xFF)) / 10; };
    const int backgroundLuma = int(luma(background->first));
    const size_t contrasting = size_t(std::count_if(pixels.begin(), pixels.end(),
        [&](uint32_t pixel) { return std::abs(int(luma(pixel)) - backgroundLuma) > 96; }));
    return background->second * 2 > pixels.size() && contrasting * 100 > pixels.size();
}

TEST(ShellOpenLinkX11, ThePanelsOwnMenusShowTheirItemsOnTheScreen)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    finishOnboarding(home.path());
    TessalyProcess app(home.path());
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();
    // A capture brings the panel up pinned, so it stays while its menus open.
    const qsizetype mark = app.mark();
    const auto revealByCapture = [&] {
        const qsizetype from = app.mark();
        TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+6") });
        // The capture's flash lies over the whole screen until it ends, clicks included.
        return app.waitForLog(QStringLiteral("panel: revealed"), from)
            && app.waitForLog(QStringLiteral("capture succeeded"), from);
    };
    ASSERT_TRUE(revealByCapture()) << app.log.mid(mark).toStdString();
    const QStringList panels = TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$"));
    ASSERT_FALSE(panels.isEmpty());
    QRect panel;
    ASSERT_TRUE(waitUntil([&] { return (panel = windowGeometry(panels.last())).width() > 0; }));

    // For a failure's message: the program's log since the capture, read on until the panel hid
    // (when it did), since nothing reads the program's output while the menus are tried. Read on
    // from here: the launch's own "panel: hidden" comes before the capture.
    const qsizetype revealed = app.mark();
    const auto logSinceCapture = [&] {
        app.waitForLog(QStringLiteral("panel: hidden"), revealed);
        return app.log.mid(mark).toStdString();
    };
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Where the buttons sit in the 240-point panel at the screen's right edge (scale 1): the top
    // bar's "More options" at its right end, the search field's scope button below it.
    struct Button {
        const char *name;
        QPoint offsetFromTopRight;
    };
    // Now and then a menu closes by itself after it was drawn, as the window manager hands the
    // focus about, before the Escape meant for it comes: that Escape then reaches the panel,
    // which hides on Escape as it should. The panel is then brought back before the next menu's
    // click: a click that came before the program said so finds no menu, and the one after it
    // finds the line. What this test asks of Escape is only that the menu goes.
    qsizetype sinceEscape = app.mark();
    const auto bringBackAfterStrayEscape = [&] {
        app.mark(); // takes in what the program has written so far
        if (app.log.indexOf(QStringLiteral("panel: Escape hides the panel"), sinceEscape) < 0)
            return true;
        const bool back = app.waitForLog(QStringLiteral("panel: hidden"), sinceEscape) && revealByCapture()
            && waitUntil([] {
                   return !TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$")).isEmpty();
               });
        sinceEscape = app.mark();
        return back;
    };
    for (const Button button : { Button { "More options", QPoint(-27, 26) }, Button { "All", QPoint(-50, 66) } }) {
        SCOPED_TRACE(button.name);
        const QStringList before = visibleProgramWindows();
        const QPoint at = panel.topRight() + button.offsetFromTopRight;
        const auto click = [&] {
            TessalyProcess::runTool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("1") });
        };
        // The menu: a new window that drops from the button, over the panel's top, taller than a
        // tooltip, and no tooltip (the button's own shows when the pointer rests on it). Now and then
        // the synthetic click is lost on its way (the window manager's passive grab on a window
        // just shown, a popup just closed), or the menu it opens closes again at once as the
        // window manager hands the focus about: the button is clicked again, as a user would, at
        // most three times. What is tested is what the menu shows.
        QString menu;
        QRect area;
        const auto menuShown = [&] {
            for (const QString &window : visibleProgramWindows()) {
                const QRect geometry
                    = before.contains(window) || isTooltip(connection, window) ? QRect() : windowGeometry(window);
                if (geometry.top() > at.y() && geometry.top() < at.y() + 60 && geometry.height() > 36
                    && geometry.height() < panel.height() / 2
                    && geometry.intersects(panel)) {
                    menu = window;
                    area = geometry;
                }
            }
            return !menu.isEmpty();
        };
        // What the screen shows there, read as a screenshot reads it; false once the menu is gone.
        bool closed = false;
        const auto menuDrawn = [&] {
            closed = !visibleProgramWindows().contains(menu);
            return closed || looksDrawn(test::screenPixels(connection, root, area));
        };
        constexpr int kClicks = 3;
        bool drawn = false;
        for (int clicks = 1; clicks <= kClicks && !drawn; ++clicks) {
            ASSERT_TRUE(bringBackAfterStrayEscape()) << logSinceCapture();
            menu.clear();
            click();
            const int waitMs = clicks < kClicks ? 10'000 : test::processWaitMs;
            drawn = waitUntil(menuShown, waitMs) && waitUntil(menuDrawn, waitMs) && !closed;
        }
        ASSERT_TRUE(drawn) << [&] {
            QString seen = menu.isEmpty() ? QStringLiteral("no menu came up\n")
                                          : QStringLiteral("the menu at %1,%2 %3x%4 %5\n")
                                                .arg(area.x())
                                                .arg(area.y())
                                                .arg(area.width())
                                                .arg(area.height())
                                                .arg(closed ? QStringLiteral("closed again") : QStringLiteral("shows no items"));
            for (const QString &window : visibleProgramWindows()) {
                const QRect geometry = windowGeometry(window);
                seen += QStringLiteral("window %1%2: %3,%4 %5x%6\n")
                            .arg(window, before.contains(window) ? QStringLiteral(" (before)") : QString())
                            .arg(geometry.x())
                            .arg(geometry.y())
                            .arg(geometry.width())
                            .arg(geometry.height());
            }
            return seen.toStdString();
        }() << logSinceCapture();
        // Escape closes the menu and leaves the panel up for the next one (or, when the menu had
        // closed by itself, hides the panel: see above).
        sinceEscape = app.mark();
        TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("Escape") });
        EXPECT_TRUE(waitUntil([&] { return !visibleProgramWindows().contains(menu); }));
    }
    xcb_disconnect(connection);
}

} // namespace
