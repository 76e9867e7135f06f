// The preview (Quick Look) of the program on a real X server with openbox: Space on a row of the
// panel's feed opens it beside that row, and a click in another program's window (the program
// loses the focus) closes it and runs its close hook once. Show in Folder on the private session
// bus these tests run with: the file manager's ShowItems, else the folder.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/QuickLook/FileManagerReveal.h"
#include "tessaly/QuickLook/QuickLookContentView.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"
#include "tessaly/QuickLook/QuickLookSizeRule.h"
#include "tessaly/Detail/OcrTextSection.h"
#include "Persistence/ScreenshotRow.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/QuickLook/QuickLookZoomableImage.h"
#include "tessaly/Stacks/TagsRowView.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/App/TrayPanelSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QScrollArea>
#include <QGuiApplication>
#include <QListView>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(test::eventDeadlineMs);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(QuickLookX11, OpensBesideTheRowOfThePanelAndAClickInAnotherProgramClosesItOnce)
{
    std::unique_ptr<TrayApplication> app(test::launchTrayApplicationWithoutBus());
    ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    // Held up, so that the panel stays while another program has the focus: what closes the
    // preview is its own rule, not the panel going away.
    AppSettings::shared().setPanelPinned(true);
    ScreenshotStore &store = *app->services()->store();
    const Screenshot shot = test::sampleScreenshot(971);
    test::wait(store.batchUpsert({ shot }));

    HistoryPanel *panel = app->historyPanel();
    FeedViewModel *feed = test::showPanelWithRowSelected(*app, shot);
    ASSERT_NE(feed, nullptr);
    ASSERT_TRUE(waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));

    QListView *rows = panel->window()->feed()->feedView();
    QTest::keyClick(rows, Qt::Key_Space);
    QuickLookWindow *preview = app->quickLook();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitFor([&] { return preview->isShown() && preview->windowHandle()->isExposed(); }));
    int hooks = 0;
    preview->setCloseHook([&hooks] { ++hooks; });

    // Beside the row: the panel sits at the right edge, so the preview stands left of it, level
    // with the row.
    const QRect panelFrame = panel->window()->frameGeometry();
    const QRect frame = preview->frameGeometry();
    EXPECT_LE(frame.right(), panelFrame.left()) << frame.right() << " " << panelFrame.left();
    EXPECT_GE(frame.right(), panelFrame.left() - 2) << frame.right() << " " << panelFrame.left();
    const QRect row = rows->visualRect(
        rows->currentIndex().isValid() ? rows->currentIndex() : rows->model()->index(0, 0));
    const int rowY = rows->viewport()->mapToGlobal(row.center()).y();
    EXPECT_TRUE(frame.top() <= rowY && rowY <= frame.bottom())
        << rowY << " " << frame.top() << "-" << frame.bottom();
    EXPECT_TRUE(QApplication::activeWindow() != preview);

    QProcess other;
    other.start(QStringLiteral("xmessage"),
        { QStringLiteral("-name"), QStringLiteral("tessalyquicklooktest"), QStringLiteral("-geometry"),
            QStringLiteral("300x100+40+40"), QStringLiteral("another program") });
    ASSERT_TRUE(other.waitForStarted(test::eventDeadlineMs));
    const QString window
        = xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--classname"),
                      QStringLiteral("tessalyquicklooktest") })
              .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(window.isEmpty());
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
        QStringLiteral("150"), QStringLiteral("20") });
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });

    EXPECT_TRUE(waitFor([&] { return !preview->isShown(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(hooks, 1);
    EXPECT_TRUE(panel->isPanelShown());

    other.kill();
    other.waitForFinished(test::eventDeadlineMs);
    AppSettings::shared().setPanelPinned(false);
}

TEST(QuickLookX11, AFullHdShotFillsThePreviewsWidthAndAClickedTagBecomesThePanelsSearch)
{
    std::unique_ptr<TrayApplication> app(test::launchTrayApplicationWithoutBus());
    ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    AppSettings::shared().setPanelPinned(true);
    ScreenshotStore &store = *app->services()->store();
    Screenshot shot = test::sampleScreenshot(972);
    shot.width = 1920;
    shot.height = 1080;
    shot.tags = std::vector<QString> { QStringLiteral("Receipt"), QStringLiteral("Travel") };
    shot.thumbnailPath = QStringLiteral("thumb-972.png");
    test::wait(store.batchUpsert({ shot }));
    // The picture where the library filed the thumbnail.
    const auto filed = test::wait(store.screenshot(shot.id()));
    ASSERT_TRUE(filed && filed->thumbnailPath);
    // A receipt of eight lines: its text section is taller than the size rule's estimate, as
    // recognised text usually is. Written as the indexer would, and readable in the picture, so
    // that the program's own indexer, reading it, comes to text too.
    QStringList lines;
    std::vector<OCRLine> ocrLines;
    QImage picture(960, 540, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        QFont font = painter.font();
        font.setPixelSize(34);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < 8; ++i) {
            const QString line = QStringLiteral("Receipt line %1 for the corner shop").arg(i + 1);
            lines << line;
            painter.drawText(QPoint(40, 60 + i * 60), line);
            ocrLines.emplace_back(line, Rect { 40.0 / 960, 1 - (60.0 + i * 60) / 540, 0.7, 0.06 }, 0.9f);
        }
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(*filed->thumbnailPath).absolutePath()));
    ASSERT_TRUE(picture.save(*filed->thumbnailPath));
    Screenshot withLines = *filed;
    withLines.ocrText = lines.join(QLatin1Char('\n'));
    withLines.ocrLines = ocrLines;
    ScreenshotStore::IndexResult result;
    result.ocrText = withLines.ocrText;
    result.ocrLines = ocrLines;
    result.tags = *shot.tags;
    result.ocrLinesJSON = ScreenshotRow::encode(withLines)[size_t(ScreenshotRow::Column::ocrLinesJSON)].toText();
    test::wait(store.applyIndexResult(shot.id(), filed->contentRevision, result));
    // What the program's own indexer reads of the picture has landed before the user looks.
    ASSERT_TRUE(waitFor([&] { return test::visionIndexerQuiet(app.get()); }));

    HistoryPanel *panel = app->historyPanel();
    FeedViewModel *feed = test::showPanelWithRowSelected(*app, shot);
    ASSERT_NE(feed, nullptr);
    QTest::keyClick(panel->window()->feed()->feedView(), Qt::Key_Space);
    QuickLookWindow *preview = app->quickLook();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitFor([&] { return preview->isShown() && preview->windowHandle()->isExposed(); }));
    QuickLookContentView *content = preview->contentView();
    ASSERT_TRUE(waitFor(
        [&] { return content->imageState() == QuickLookContentView::ImageState::picture; }));

    // On this 1920 x 1080 screen the picture is drawn as wide as the window less its padding,
    // also once the text below it takes more room than the window was sized for.
    QuickLookInfoColumn *info = content->infoColumn();
    ASSERT_TRUE(waitFor([&] { return info->textSection() && info->textSection()->isVisible(); }));
    EXPECT_TRUE(waitFor([&] {
        return info->height() > QuickLookSizeRule::infoHeight(*feed->previewShot(), QuickLookSizeRule::desktopLineHeights());
    })) << info->height();
    QWidget *image = content->zoomableImage();
    ASSERT_TRUE(waitFor([&] {
        return image->isVisible() && std::abs(image->width() - (preview->width() - 24)) <= 1;
    })) << "picture " << image->width() << " in a window " << preview->width();
    EXPECT_NEAR(double(image->width()) / image->height(), 16.0 / 9.0, 0.01);

    // The user clicks the "Travel" chip where it stands on the screen.
    TagsRowView *tags = nullptr;
    ASSERT_TRUE(waitFor([&] {
        tags = content->infoColumn()->tagsRow();
        return tags && tags->isVisible() && tags->chips().size() == 2 && tags->chips().at(1)->isVisible();
    }));
    QWidget *chip = tags->chips().at(1);
    // Scrolled into sight first, as the user would.
    for (QWidget *w = info->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(chip);
            break;
        }
    }
    // The text above it settles as its rendering lands: the pointer goes to the chip until the
    // chip is what lies under it.
    QPoint at;
    ASSERT_TRUE(waitFor([&] {
        at = chip->mapToGlobal(chip->rect().center());
        if (!preview->geometry().contains(at))
            return false;
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
            QString::number(at.y()) });
        QCoreApplication::processEvents();
        return QApplication::widgetAt(at) == chip->parentWidget() && at == chip->mapToGlobal(chip->rect().center());
    }));
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    EXPECT_TRUE(waitFor([&] { return feed->searchQuery() == QStringLiteral("Travel"); }))
        << feed->searchQuery().toStdString() << " under the pointer: "
        << (QApplication::widgetAt(at) ? QApplication::widgetAt(at)->metaObject()->className() : "nothing") << " "
        << (QApplication::widgetAt(at) ? QApplication::widgetAt(at)->accessibleName().toStdString() : "")
        << " at " << at.x() << "," << at.y() << " preview " << preview->geometry().x() << ","
        << preview->geometry().y() << " " << preview->width() << "x" << preview->height();
    EXPECT_TRUE(waitFor([&] { return !preview->isShown(); }));
    EXPECT_FALSE(feed->previewShot());
    EXPECT_TRUE(panel->isPanelShown());

    feed->setSearchQuery(QString());
    AppSettings::shared().setPanelPinned(false);
}

} // namespace

namespace {

// A file manager on the private session bus the x11 tests run with: records ShowItems calls.
class FakeFileManager final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
            "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("ShowItems") || message.arguments().size() != 2)
            return false;
        shown << message.arguments().at(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
    QStringList shown;
};

TEST(QuickLookX11, ShowInFolderAsksTheFileManagerAndOpensTheFolderWhenNoneAnswers)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerVirtualObject(QLatin1String(FileManagerReveal::objectPath), &manager));
    ASSERT_TRUE(bus.registerService(QLatin1String(FileManagerReveal::service)));
    QStringList opened;
    FileManagerReveal reveal([&opened](const QString &folder) { opened << folder; });

    const QString file = QStringLiteral("/home/someone/Pictures/a b.png");
    reveal.reveal(file);
    ASSERT_TRUE(waitFor([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList { QUrl::fromLocalFile(file).toString() });
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());

    // No file manager on the bus: the folder opens instead.
    bus.unregisterService(QLatin1String(FileManagerReveal::service));
    bus.unregisterObject(QLatin1String(FileManagerReveal::objectPath));
    reveal.reveal(file);
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList { QStringLiteral("/home/someone/Pictures") });
    EXPECT_EQ(manager.shown.size(), 1);
}

} // namespace
