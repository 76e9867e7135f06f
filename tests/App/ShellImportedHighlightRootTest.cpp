// Search highlights on a new screenshot, in the program's own composition root (TrayApplication
// and its services, offscreen, with the real library and text recognition): a tall image opened
// with the program, or saved by the desktop's screenshot tool in the pictures folder, is read in,
// its text is recognised, and a search for one of its words finds it with the word's box on the
// word as the card shows the image, whether the search was typed while the text was being read
// or only after.

#include "Ingestion/XdgUserDirs.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "tessaly/Feed/FeedCellGeometry.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TestEnvironment.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QTransform>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tessaly;

namespace {

QSet<QUuid> seen; // screenshots an earlier case checked

constexpr int deadlineMs = 60'000;

bool processUntil(const std::function<bool()> &condition)
{
    return tessaly::test::processEventsUntil(condition, deadlineMs);
}

class ShellImportedHighlightRoot : public tessaly::test::SharedTrayRootSuite {};

// A phone-sized screenshot: white, one line of large black text in its upper quarter, and in
// its bottom corner a strip of grey squares drawn from a fresh id. The library keeps one copy of
// the same bytes, so without the strip a case repeated in one process (its library lives on)
// would import the picture of an earlier run, get that earlier screenshot back, and find no new
// one to check.
QImage phoneScreenshot(const QString &text, QRect &textArea)
{
    QImage image(1170, 2532, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QByteArray mark = QUuid::createUuid().toRfc4122();
    for (int k = 0; k < mark.size(); ++k) {
        const int grey = 128 + (quint8(mark.at(k)) & 0x7f);
        painter.fillRect(QRect(16 * k, image.height() - 16, 16, 16), QColor(grey, grey, grey));
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(72);
    painter.setFont(font);
    painter.setPen(Qt::black);
    textArea = QRect(90, 520, 990, 110);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

// What the feed holds, for a failure's message: each row's source, its recognised lines, and
// whether an earlier case checked it.
std::string feedRows(const FeedViewModel &feed)
{
    QStringList rows;
    for (const Screenshot &shot : feed.filtered()) {
        rows.append(QStringLiteral("%1 %2 lines=%3%4")
                        .arg(shot.id().toString(QUuid::WithoutBraces).left(8), shot.sourceLocalId)
                        .arg(shot.ocrLines ? qsizetype(shot.ocrLines->size()) : qsizetype(-1))
                        .arg(seen.contains(shot.id()) ? QStringLiteral(" (checked before)") : QString()));
    }
    return QStringLiteral("the feed searching \"%1\" holds %2 rows: %3")
        .arg(feed.searchQuery())
        .arg(rows.size())
        .arg(rows.join(QStringLiteral("; ")))
        .toStdString();
}

// How the picture comes into the library: opened with the program (an import), or saved by the
// desktop's screenshot tool where the program watches for new screenshots.
enum class Entry { openedWithProgram, savedByScreenshotTool };
// A plain PNG, or a camera-style JPEG whose pixels lie on their side and whose metadata turns
// them upright, as every viewer shows it.
enum class Stored { png, jpegOnItsSide };
// When the user types the search: while the new screenshot's text is still being read, or once
// it is. Without a search the library keeps no line geometry, so in the second order the lines
// come with the search, for screenshots the feed holds already.
enum class SearchTyped { whileReading, afterReading };

struct HighlightCase {
    const char *text;
    Entry entry;
    Stored stored;
    SearchTyped typed;
};

constexpr HighlightCase openedPng { "Quarterly invoice 4711", Entry::openedWithProgram, Stored::png,
    SearchTyped::whileReading };
constexpr HighlightCase openedJpegOnItsSide { "Quarterly invoice 4712", Entry::openedWithProgram,
    Stored::jpegOnItsSide, SearchTyped::whileReading };
constexpr HighlightCase openedPngSearchedLater { "Quarterly invoice 4713", Entry::openedWithProgram,
    Stored::png, SearchTyped::afterReading };
constexpr HighlightCase toolScreenshot { "Quarterly invoice 4714", Entry::savedByScreenshotTool, Stored::png,
    SearchTyped::whileReading };
constexpr HighlightCase toolScreenshotSearchedLater { "Quarterly invoice 4715", Entry::savedByScreenshotTool,
    Stored::png, SearchTyped::afterReading };

bool writePicture(const QImage &image, Stored stored, const QString &path)
{
    if (stored == Stored::png)
        return image.save(path, "png");
    QImageWriter writer(path, "jpeg");
    writer.setQuality(95);
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    return writer.write(image.transformed(QTransform().rotate(-90)));
}

// Brings the case's picture into the library, as the user or the desktop does.
bool bringIn(TrayApplication *app, const HighlightCase &c, const QImage &image, const QTemporaryDir &dir)
{
    const QString name = QStringLiteral("receipt-%1.%2")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                 c.stored == Stored::png ? QStringLiteral("png") : QStringLiteral("jpg"));
    const QString written = dir.filePath(name);
    if (!writePicture(image, c.stored, written))
        return false;
    if (c.entry == Entry::openedWithProgram) {
        app->handleForwarded({ written });
        return true;
    }
    // The tool's file name, moved in whole, as a tool that writes beside and renames does.
    const QString pictures = XdgUserDirs::picturesDirectory();
    const QString toolName
        = QStringLiteral("Screenshot from %1.png").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return QDir().mkpath(pictures) && QFile::rename(written, QDir(pictures).filePath(toolName));
}

// Brings the picture in and checks the highlight of "invoice" on the upright image.
void expectHighlight(TrayApplication *app, const HighlightCase &c)
{
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "no text recognition data is installed";
    QTemporaryDir dir;
    QRect textArea;
    const QImage image = phoneScreenshot(QString::fromLatin1(c.text), textArea);
    HistoryPanel *panel = app->historyPanel();
    ASSERT_TRUE(panel->createWindow());
    FeedViewModel *feed = panel->viewModel();
    ASSERT_TRUE(bringIn(app, c, image, dir));

    if (c.typed == SearchTyped::afterReading) {
        ASSERT_TRUE(processUntil([&] {
            return std::any_of(feed->filtered().begin(), feed->filtered().end(),
                [](const Screenshot &shot) { return shot.ocrIndexed && !seen.contains(shot.id()); });
        })) << feedRows(*feed);
    }
    feed->setSearchQuery(QStringLiteral("invoice"));
    const auto newMatch = [&]() -> const Screenshot * {
        for (const Screenshot &shot : feed->filtered()) {
            if (shot.ocrLines && !shot.ocrLines->empty() && !seen.contains(shot.id()))
                return &shot;
        }
        return nullptr;
    };
    ASSERT_TRUE(processUntil([&] { return newMatch() != nullptr; })) << feedRows(*feed);
    const Screenshot shot = *newMatch();
    seen.insert(shot.id());
    EXPECT_EQ(shot.sourceLocalId.startsWith(QLatin1String("file:")), c.entry == Entry::openedWithProgram)
        << shot.sourceLocalId.toStdString();
    ASSERT_EQ(shot.width, image.width());
    ASSERT_EQ(shot.height, image.height());

    const std::vector<Rect> boxes
        = FeedCellGeometry::searchHighlightBoxes(shot, feed->searchQuery(), QDateTime::currentDateTimeUtc());
    ASSERT_EQ(boxes.size(), 1u);
    // On a card the shape of the image, the box covers the word's place in the picture.
    const QSizeF pixels(double(shot.width), double(shot.height));
    const QRectF card(QPointF(0, 0), pixels);
    const QRectF mapped = FeedCellGeometry::mapNormalizedBox(
        boxes.front(), pixels, card, FeedCellGeometry::cropAlignment(shot));
    EXPECT_TRUE(mapped.intersects(QRectF(textArea)))
        << mapped.x() << "," << mapped.y() << " " << mapped.width() << "x" << mapped.height();
    EXPECT_GT(mapped.center().y(), textArea.top() - 20.0);
    EXPECT_LT(mapped.center().y(), textArea.bottom() + 20.0);
    // The card is drawn from the feed's items: the same lines are there.
    const auto item = std::find_if(feed->displayItems().begin(), feed->displayItems().end(),
        [&](const GridDisplayItem &candidate) { return candidate.coverScreenshot().id() == shot.id(); });
    ASSERT_NE(item, feed->displayItems().end());
    EXPECT_EQ(item->coverScreenshot().ocrLines, shot.ocrLines);
    feed->setSearchQuery(QString());
}

TEST_F(ShellImportedHighlightRoot, AWordOfAnImportedScreenshotIsHighlightedWhereTheCardShowsIt)
{
    expectHighlight(app, openedPng);
}

TEST_F(ShellImportedHighlightRoot, AWordOfAnImportedImageStoredOnItsSideIsHighlightedOnTheUprightImage)
{
    expectHighlight(app, openedJpegOnItsSide);
}

// The search finds only screenshots the feed showed before it: their rows equal the loaded
// ones in every field but the lines, which must still reach the cards.
TEST_F(ShellImportedHighlightRoot, AWordOfAnImportedScreenshotSearchedOnceItsTextIsReadIsHighlighted)
{
    expectHighlight(app, openedPngSearchedLater);
}

TEST_F(ShellImportedHighlightRoot, AWordOfAToolsScreenshotIsHighlightedWhereTheCardShowsIt)
{
    expectHighlight(app, toolScreenshot);
}

TEST_F(ShellImportedHighlightRoot, AWordOfAToolsScreenshotSearchedOnceItsTextIsReadIsHighlighted)
{
    expectHighlight(app, toolScreenshotSearchedLater);
}

} // namespace
