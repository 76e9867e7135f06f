// The screenshots of the AppStream data (packaging/screenshots/), made of the running program on
// a real X server: a library of a few pictures with their recognised text, the history panel
// slid in, Quick Look opened beside it with Space, and the editor opened with Ctrl+E. With
// TESSALY_SCREENSHOTS_DIR set the pictures are written there (to refresh the committed ones);
// either way each must be a picture of its window, not an empty one.

#include "Persistence/AppFileLocations.h"
#include "tests/Persistence/AppDatabaseTestSupport.h"
#include "tessaly/Editor/ScreenshotEditorView.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/QuickLook/QuickLookZoomableImage.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/App/TrayPanelSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/Xdotool.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

struct Picture {
    const char *title;
    QColor accent;
    QStringList lines;
};

// A picture like a screenshot of another program: a title bar, a heading and lines of text, in
// the library's originals folder with its thumbnail, stored with its recognised lines.
Screenshot storePicture(ScreenshotStore &store, int n, const Picture &picture)
{
    EXPECT_TRUE(QDir().mkpath(AppFileLocations::originalsDirectory()));
    EXPECT_TRUE(QDir().mkpath(AppFileLocations::thumbsDirectory()));
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor(246, 247, 249));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 1280, 56), picture.accent);
    QFont font = painter.font();
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(32, 0, 1200, 56), Qt::AlignVCenter, QString::fromUtf8(picture.title));
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(QColor(30, 34, 40));
    std::vector<OCRLine> lines;
    int y = 120;
    for (int i = 0; i < picture.lines.size(); ++i) {
        if (i == 1) {
            font.setBold(false);
            font.setPixelSize(28);
            painter.setFont(font);
        }
        painter.drawText(QRect(64, y, 1150, 48), Qt::AlignVCenter, picture.lines[i]);
        // Boxes of the recognised lines have their origin at the bottom left.
        lines.emplace_back(picture.lines[i], Rect { 64.0 / 1280, 1.0 - (y + 48.0) / 800, 0.7, 48.0 / 800 }, 0.95f);
        y += i == 0 ? 90 : 64;
    }
    painter.fillRect(QRect(64, 660, 280, 64), picture.accent);
    painter.end();

    const QString path = AppFileLocations::originalsDirectory() + QStringLiteral("/appstream-%1.png").arg(n);
    EXPECT_TRUE(image.save(path));
    const QString thumbnail = AppFileLocations::thumbsPathPrefix() + QStringLiteral("appstream-%1.jpg").arg(n);
    EXPECT_TRUE(image.scaledToWidth(640, Qt::SmoothTransformation).save(thumbnail));
    Screenshot shot = sampleScreenshot(n);
    shot.createdAt = QDateTime::currentDateTimeUtc().addSecs(-600 * n);
    shot.originalPath = path;
    shot.thumbnailPath = thumbnail;
    shot.width = image.width();
    shot.height = image.height();
    wait(store.batchUpsert({ shot }));
    EXPECT_TRUE(wait(store.applyIndexResult(shot.id(), shot.contentRevision, indexResultOf(shot, lines))));
    return shot;
}

// The screen's pixels in `area` (the windows as the X server shows them).
QImage grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The windows as the X server shows them, each in its place, over a plain desktop.
QImage grabWindows(const std::vector<QWidget *> &windows)
{
    QRect area;
    for (QWidget *window : windows)
        area = area.united(window->frameGeometry());
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(QColor(43, 52, 66));
    QPainter painter(&picture);
    for (QWidget *window : windows)
        painter.drawImage(window->frameGeometry().topLeft() - area.topLeft(), grab(window->frameGeometry()));
    return picture;
}

// A picture of a window, not a blank area: many colours in it.
bool looksDrawn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 50;
}

QWidget *editorWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Edit Screenshot"))
            return widget;
    }
    return nullptr;
}

TEST(AppStreamScreenshotsX11, PanelQuickLookAndEditorOfTheRunningProgram)
{
    QTemporaryDir scratch;
    const QString wanted = qEnvironmentVariable("TESSALY_SCREENSHOTS_DIR");
    const QString folder = wanted.isEmpty() ? scratch.path() : wanted;
    ASSERT_TRUE(QDir().mkpath(folder));

    std::unique_ptr<TrayApplication> app(launchTrayApplicationWithoutBus());
    ASSERT_TRUE(waitUntilServicesReady(app.get()));
    AppSettings::shared().setPanelPinned(true);
    ScreenshotStore &store = *app->services()->store();
    const std::vector<Picture> pictures {
        { "Mail — Your order", QColor(47, 107, 240),
            { QStringLiteral("Invoice 2041 for your order"), QStringLiteral("3 items shipped to Lisbon, Portugal"),
                QStringLiteral("Total paid: 129.00 EUR"), QStringLiteral("Your verification code is 482913") } },
        { "Terminal — build", QColor(40, 44, 52),
            { QStringLiteral("Build finished: 921 steps"), QStringLiteral("All 1,204 tests passed in 4 min 12 s"),
                QStringLiteral("Packaging tessaly_0.1.0_amd64.deb") } },
        { "Calendar — Thursday", QColor(214, 84, 52),
            { QStringLiteral("Design review at 14:30"), QStringLiteral("Room 4B, second floor"),
                QStringLiteral("Bring the redacted screenshots") } },
        { "Chat — Team", QColor(36, 150, 110),
            { QStringLiteral("Release notes are ready"), QStringLiteral("Ana: the panel slides in from the edge now"),
                QStringLiteral("Ben: and search finds the text in pictures") } },
    };
    std::vector<Screenshot> shots;
    for (size_t i = 0; i < pictures.size(); ++i)
        shots.push_back(storePicture(store, int(i) + 1, pictures[i]));

    // The panel, the newest row selected.
    HistoryPanel *panel = app->historyPanel();
    FeedViewModel *feed = showPanelWithRowSelected(*app, shots.front());
    ASSERT_NE(feed, nullptr);
    QWidget *panelWindow = panel->window();
    QListView *rows = panel->window()->feed()->feedView();
    ASSERT_TRUE(waitUntil([&] { return rows->model()->rowCount() == int(shots.size()); }));
    xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(panelWindow->winId()) });
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panelWindow; }));
    rows->setFocus(Qt::OtherFocusReason);
    // Let the thumbnails land before the picture is taken.
    ASSERT_TRUE(waitUntil([&] { return visionIndexerQuiet(app.get()); }));
    QCoreApplication::processEvents();
    const QImage panelPicture = grabWindows({ panelWindow });
    EXPECT_TRUE(looksDrawn(panelPicture));
    EXPECT_TRUE(panelPicture.save(folder + QStringLiteral("/panel.png")));

    // Quick Look beside the panel (Space on the row), both in the picture.
    xdotool({ QStringLiteral("key"), QStringLiteral("space") });
    QuickLookWindow *preview = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        preview = app->quickLook();
        return preview && preview->isShown() && preview->windowHandle()->isExposed();
    }));
    // Its picture loaded.
    ASSERT_TRUE(waitUntil([&] {
        auto *image = preview->findChild<QuickLookZoomableImage *>();
        return image && !image->image().isNull();
    }));
    QCoreApplication::processEvents();
    const QImage previewPicture = grabWindows({ preview, panelWindow });
    EXPECT_TRUE(looksDrawn(previewPicture));
    EXPECT_TRUE(previewPicture.save(folder + QStringLiteral("/quick-look.png")));
    xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
    ASSERT_TRUE(waitUntil([&] { return !preview->isShown(); }));

    // The editor on the row (Ctrl+E), from the panel brought back.
    ASSERT_NE(showPanelWithRowSelected(*app, shots.front()), nullptr);
    xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(panelWindow->winId()) });
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panelWindow; }));
    rows->setFocus(Qt::OtherFocusReason);
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+e") });
    QWidget *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = editorWindow();
        return editor && editor->windowHandle()->isExposed();
    }));
    auto *view = editor->findChild<ScreenshotEditorView *>();
    ASSERT_TRUE(view);
    // Its title bar shows the program's own icon.
    EXPECT_FALSE(editor->windowIcon().isNull());
    EXPECT_EQ(view->screenshot().id(), shots.front().id());
    xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor->winId()) });
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == editor; }));
    const QImage editorPicture = grabWindows({ editor });
    EXPECT_TRUE(looksDrawn(editorPicture));
    EXPECT_TRUE(editorPicture.save(folder + QStringLiteral("/editor.png")));
}

} // namespace
} // namespace tessaly::test
