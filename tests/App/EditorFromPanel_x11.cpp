// The editor of the program on a real X server with openbox, as a user meets it: a row of the
// panel's feed, Ctrl+E, a pen stroke drawn with the pointer, Ctrl+Z and Ctrl+Shift+Z, then Done.
// Every key and pointer event goes through the X server (xdotool); the widgets are found by
// their window title and texts, not by places on the screen. The row keeps the stroke in the
// library's database once the program has quit, and the panel comes back after the save.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Core/Json.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Editor/AnnotationCanvas.h"
#include "tessaly/Editor/EditorPaletteButton.h"
#include "tessaly/Editor/EditorToolPalette.h"
#include "tessaly/Editor/ScreenshotEditorView.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"
#include "tests/support/Xdotool.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tessaly;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

using test::xdotool;

QWidget *editorWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Edit Screenshot"))
            return widget;
    }
    return nullptr;
}

QPushButton *buttonNamed(QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->isVisible() && (button->text() == text || button->accessibleName() == text))
            return button;
    }
    return nullptr;
}

// Gives the window the input focus through the window manager, as a click on it would.
void activate(QWidget *window)
{
    xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId()) });
    ASSERT_TRUE(waitFor([window] { return QApplication::activeWindow() == window; }));
}

// A picture with detail in it, in the library's originals folder, as a row not stored yet.
Screenshot pictureRow(int n)
{
    EXPECT_TRUE(QDir().mkpath(AppFileLocations::originalsDirectory()));
    const QString path = AppFileLocations::originalsDirectory() + QStringLiteral("/editor-x11-%1.png").arg(n);
    QImage image(960, 600, QImage::Format_RGB32);
    image.fill(QColor(235, 238, 242));
    QPainter painter(&image);
    painter.fillRect(QRect(80, 80, 400, 60), QColor(40, 90, 160));
    painter.fillRect(QRect(80, 200, 700, 30), QColor(60, 60, 60));
    painter.end();
    EXPECT_TRUE(image.save(path));
    Screenshot shot = test::sampleScreenshot(n);
    shot.originalPath = path;
    shot.width = image.width();
    shot.height = image.height();
    return shot;
}

// The stored annotation JSON of the row, read from the database file with SQLite itself.
QString storedAnnotations(const QString &databasePath, const QUuid &id)
{
    sqlite3 *db = nullptr;
    QString value;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        const char *sql
            = "SELECT ifnull(CAST(annotationsJSON AS TEXT), '') FROM screenshot WHERE upper(id) = ?";
        const QByteArray key = id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// The panel with the row selected, then Ctrl+E: the editor window on that row, active, its
// canvas laid out.
void openEditorFromPanel(TrayApplication &app, const Screenshot &shot, QWidget *&window)
{
    HistoryPanel *panel = app.historyPanel();
    ASSERT_TRUE(panel->createWindow());
    panel->slideIn(false);
    ASSERT_TRUE(waitFor([&] {
        return panel->isPanelShown() && !panel->isAnimating() && panel->window()->windowHandle()->isExposed();
    }));
    FeedViewModel *feed = panel->viewModel();
    ASSERT_TRUE(waitFor([&] { return test::feedRow(*feed, shot.id()).has_value(); }));
    feed->selectSingle(*test::feedRow(*feed, shot.id()));
    activate(panel->window());
    panel->window()->feed()->feedView()->setFocus(Qt::OtherFocusReason);

    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+e") });
    ASSERT_TRUE(waitFor([] { return editorWindow() && editorWindow()->windowHandle()->isExposed(); }));
    window = editorWindow();
    auto *view = window->findChild<ScreenshotEditorView *>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->screenshot().id(), shot.id());
    AnnotationCanvas *canvas = view->canvas();
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(
        waitFor([&] { return canvas->isVisible() && canvas->width() > 100 && canvas->height() > 60; }));
    activate(window);
}

TEST(EditorFromPanelX11, CtrlEOnARowAPenStrokeUndoRedoAndDoneStoreTheStrokeAndBringThePanelBack)
{
    std::unique_ptr<TrayApplication> app(test::launchTrayApplicationWithoutBus());
    ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    ScreenshotStore &store = *app->services()->store();
    const Screenshot shot = pictureRow(981);
    test::wait(store.batchUpsert({ shot }));
    HistoryPanel *panel = app->historyPanel();

    // Ctrl+E on the row in the panel opens the editor on it.
    QWidget *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditorFromPanel(*app, shot, window));
    auto *view = window->findChild<ScreenshotEditorView *>();
    AnnotationEditorModel &edit = view->model();
    AnnotationCanvas *canvas = view->canvas();
    ASSERT_EQ(edit.tool(), Stroke::Tool::pen);

    // A stroke across the middle of the picture: press, move in steps, release.
    const auto at = [canvas](double x, double y) {
        return canvas->mapToGlobal(QPoint(int(x * canvas->width()), int(y * canvas->height())));
    };
    QStringList stroke;
    const QPoint start = at(0.3, 0.5);
    stroke << QStringLiteral("mousemove") << QString::number(start.x()) << QString::number(start.y())
           << QStringLiteral("mousedown") << QStringLiteral("1");
    for (int step = 1; step <= 8; ++step) {
        const QPoint point = at(0.3 + 0.05 * step, 0.5 + 0.02 * step);
        stroke << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove")
               << QString::number(point.x()) << QString::number(point.y());
    }
    stroke << QStringLiteral("mouseup") << QStringLiteral("1");
    xdotool(stroke);
    ASSERT_TRUE(waitFor([&] { return edit.strokes().size() == 1; }));
    const Stroke drawn = edit.strokes().front();
    EXPECT_EQ(drawn.tool, Stroke::Tool::pen);
    EXPECT_GE(drawn.points.size(), 2u);
    // The panel, not pinned, went away at the press in another window.
    ASSERT_TRUE(waitFor([&] { return !panel->isPanelShown() && !panel->isAnimating(); }));

    // Undo takes it away, redo brings the same stroke back.
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+z") });
    ASSERT_TRUE(waitFor([&] { return edit.strokes().empty(); }));
    EXPECT_TRUE(edit.canRedo());
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+z") });
    ASSERT_TRUE(waitFor([&] { return edit.strokes().size() == 1; }));
    EXPECT_EQ(edit.strokes().front().id(), drawn.id());

    // Done, clicked: the editor closes, the row holds the stroke and the panel comes back.
    QPushButton *done = buttonNamed(window, QStringLiteral("Done"));
    ASSERT_TRUE(done);
    const QPoint doneAt = done->mapToGlobal(done->rect().center());
    xdotool({ QStringLiteral("mousemove"), QString::number(doneAt.x()), QString::number(doneAt.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(waitFor([] { return editorWindow() == nullptr; }));
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Screenshot> row = test::wait(store.screenshot(shot.id()));
        return row && row->annotations && row->annotations->size() == 1;
    }));
    EXPECT_TRUE(waitFor([&] { return panel->isPanelShown() && !panel->isAnimating(); }));

    // After the program has quit, its database holds the pen stroke on that row.
    const QString database = AppFileLocations::databasePath();
    app->quit();
    ASSERT_TRUE(waitFor([&] { return !app->services() || !app->services()->database(); }))
        << "the services did not stop";
    app.reset();
    const QString json = storedAnnotations(database, shot.id());
    ASSERT_FALSE(json.isEmpty()) << database.toStdString();
    const auto parsed = parseJson(json.toUtf8());
    ASSERT_TRUE(parsed.ok() && parsed.value().isArray()) << json.toStdString();
    ASSERT_EQ(parsed.value().toArray()->size(), 1u) << json.toStdString();
    EXPECT_TRUE(json.contains(QStringLiteral("\"pen\""))) << json.toStdString();
    EXPECT_TRUE(json.contains(drawn.id().toString(QUuid::WithoutBraces), Qt::CaseInsensitive))
        << json.toStdString();
}

// The program with one new row, its editor opened from the panel.
void editNewRow(std::unique_ptr<TrayApplication> &app, int n, ScreenshotEditorView *&view)
{
    app.reset(test::launchTrayApplicationWithoutBus());
    ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    const Screenshot shot = pictureRow(n);
    test::wait(app->services()->store()->batchUpsert({ shot }));
    QWidget *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditorFromPanel(*app, shot, window));
    view = window->findChild<ScreenshotEditorView *>();
}

// Clicks the middle of a widget, as the user does.
void click(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

// Every layout request of the click's reactions handled.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

TEST(EditorFromPanelX11, ChoosingAndLeavingToolsWithOptionsNeverMovesThePictureOrThePalette)
{
    std::unique_ptr<TrayApplication> app;
    ScreenshotEditorView *view = nullptr;
    ASSERT_NO_FATAL_FAILURE(editNewRow(app, 982, view));
    AnnotationEditorModel &edit = view->model();
    AnnotationCanvas *canvas = view->canvas();
    EditorToolPalette *palette = view->palette();
    settle();
    const QRect picture(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
    const QPoint paletteAt = palette->mapToGlobal(QPoint(0, 0));
    const QPoint penAt = palette->toolButton(Stroke::Tool::pen)->mapToGlobal(QPoint(0, 0));

    // Each tool first from the pen and back to it; the first use of each also shows its help.
    for (const Stroke::Tool tool : { Stroke::Tool::shape, Stroke::Tool::redact, Stroke::Tool::select,
             Stroke::Tool::shape, Stroke::Tool::text }) {
        for (const Stroke::Tool chosen : { tool, Stroke::Tool::pen }) {
            // A help popup from the last choice goes with Escape, as a user would close it.
            if (palette->helpPopup() && palette->helpPopup()->isVisible()) {
                xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
                ASSERT_TRUE(waitFor([&] { return !palette->helpPopup()->isVisible(); }));
            }
            click(palette->toolButton(chosen));
            ASSERT_TRUE(waitFor([&] { return edit.tool() == chosen; })) << toString(chosen).toStdString();
            settle();
            EXPECT_EQ(QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()), picture)
                << "the picture moved with " << toString(chosen).toStdString();
            EXPECT_EQ(palette->mapToGlobal(QPoint(0, 0)), paletteAt) << toString(chosen).toStdString();
            EXPECT_EQ(palette->toolButton(Stroke::Tool::pen)->mapToGlobal(QPoint(0, 0)).y(), penAt.y())
                << toString(chosen).toStdString();
        }
    }
}

TEST(EditorFromPanelX11, TypingIntoATextBoxNeverSwitchesTools)
{
    std::unique_ptr<TrayApplication> app;
    ScreenshotEditorView *view = nullptr;
    ASSERT_NO_FATAL_FAILURE(editNewRow(app, 983, view));
    AnnotationEditorModel &edit = view->model();
    AnnotationCanvas *canvas = view->canvas();
    EditorToolPalette *palette = view->palette();

    // The text tool, chosen for the first time (its help shows), then a click on the picture.
    click(palette->toolButton(Stroke::Tool::text));
    ASSERT_TRUE(waitFor([&] { return edit.tool() == Stroke::Tool::text; }));
    const QPoint at = canvas->mapToGlobal(QPoint(canvas->width() / 4, canvas->height() / 3));
    xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(waitFor([&] { return edit.pendingTextLocation().has_value(); }));

    // Letters that are tool keys (c, h, t, ...) and a space: all of them are text.
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
        QStringLiteral("Check this") });
    auto *field = view->findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitFor([&] { return field->text() == QStringLiteral("Check this"); })) << field->text().toStdString();
    EXPECT_EQ(edit.tool(), Stroke::Tool::text);
    EXPECT_FALSE(edit.pendingCrop());
    EXPECT_TRUE(edit.pendingTextLocation());
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_TRUE(waitFor([&] { return edit.strokes().size() == 1; }));
    EXPECT_EQ(edit.strokes().front().text, QStringLiteral("Check this"));
    EXPECT_EQ(edit.tool(), Stroke::Tool::text);
    EXPECT_TRUE(view->cancelButton()->isVisible());
    EXPECT_TRUE(view->doneButton()->isVisible());
}

} // namespace
