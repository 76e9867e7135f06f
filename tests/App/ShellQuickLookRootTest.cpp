// The preview (Quick Look) in the program's own composition root (TrayApplication and its
// services, offscreen, with the real library): Space on a selected row of the panel's feed opens
// it beside the row with the screenshot's redaction-safe detail sections and the feed's search
// marked on the picture, and closing it from the preview ends the feed's preview once.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Persistence/ScreenshotRow.h"
#include "tessaly/Detail/DetectedDataSection.h"
#include "tessaly/Detail/OcrTextSection.h"
#include "tessaly/Feed/FeedDragSource.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/LiveTextView.h"
#include "tessaly/QuickLook/QuickLookContentView.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/QuickLook/QuickLookZoomableImage.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/App/StoreTrashFakes.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QListView>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::AnalyticsCapture;
using tessaly::test::sampleScreenshot;

namespace {

constexpr int deadlineMs = 20'000;

bool processUntil(const std::function<bool()> &condition)
{
    return tessaly::test::processEventsUntil(condition, deadlineMs);
}

// The task's result, the events processed until it has one. Not through an event loop of its
// own: a program quit by an earlier test of this executable leaves the application quitting,
// and a nested loop would end at once.
template<class T>
std::optional<T> settled(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    [[maybe_unused]] auto running
        = [](QCoro::Task<T> awaited, std::optional<T> *out, bool *finished) -> QCoro::Task<> {
        *out = co_await awaited;
        *finished = true;
    }(std::move(task), &result, &done);
    if (!processUntil([&done] { return done; }))
        return std::nullopt;
    return result;
}

bool settled(QCoro::Task<> task)
{
    bool done = false;
    [[maybe_unused]] auto running = [](QCoro::Task<> awaited, bool *finished) -> QCoro::Task<> {
        co_await awaited;
        *finished = true;
    }(std::move(task), &done);
    return processUntil([&done] { return done; });
}

class ShellQuickLookRoot : public tessaly::test::SharedTrayRootSuite {
protected:
    // A new row each time (the suite's library may hold rows of earlier tests), with `lines`
    // written through the store's index-result writer.
    static std::optional<Screenshot> storedRow(
        std::optional<std::vector<Stroke>> annotations, bool unreadable, std::vector<OCRLine> lines)
    {
        ScreenshotStore &store = *app->services()->store();
        Screenshot shot(QUuid::createUuid());
        const Screenshot sample = sampleScreenshot(951);
        shot.source = sample.source;
        shot.sourceLocalId = QStringLiteral("capture-") + shot.id().toString(QUuid::WithoutBraces);
        // Its own content hash: the library keeps one row per picture.
        shot.sha256 = QCryptographicHash::hash(shot.id().toRfc4122(), QCryptographicHash::Sha256);
        shot.createdAt = sample.createdAt;
        shot.width = sample.width;
        shot.height = sample.height;
        // A picture on disk, so the preview shows it (a redacted one as its composite).
        static QTemporaryDir pictures;
        const QString thumbnail = pictures.filePath(shot.id().toString(QUuid::WithoutBraces) + ".png");
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(Qt::white);
        if (!picture.save(thumbnail))
            return std::nullopt;
        shot.thumbnailPath = thumbnail;
        shot.annotations = std::move(annotations);
        shot.annotationsUnreadable = unreadable;
        if (!settled(store.batchUpsert({ shot })))
            return std::nullopt;
        // The library files the thumbnail under its own folder: the picture goes there too.
        if (const auto filed = settled(store.screenshot(shot.id()));
            filed && *filed && (*filed)->thumbnailPath) {
            const QString path = *(*filed)->thumbnailPath;
            if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !picture.save(path))
                return std::nullopt;
            shot.thumbnailPath = path;
        }
        Screenshot withLines = shot;
        QStringList texts;
        for (const OCRLine &line : lines)
            texts << line.text;
        withLines.ocrText = texts.join(QLatin1Char('\n'));
        withLines.ocrLines = std::move(lines);
        ScreenshotStore::IndexResult result;
        result.ocrText = withLines.ocrText;
        result.ocrLines = withLines.ocrLines;
        result.ocrLinesJSON
            = ScreenshotRow::encode(withLines)[size_t(ScreenshotRow::Column::ocrLinesJSON)].toText();
        // The program's own indexer looks at the new row meanwhile: it may move its revision on,
        // or, having read the row before these lines landed, write its own reading of the blank
        // picture over them. So the lines count once the indexer is quiet and they are still there.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const auto stored = settled(store.screenshot(shot.id()));
            if (!stored || !*stored)
                return std::nullopt;
            if (!settled(store.applyIndexResult(shot.id(), (*stored)->contentRevision, result))
                     .value_or(false))
                continue;
            if (!processUntil(indexerQuiet))
                return std::nullopt;
            const auto kept = settled(store.screenshot(shot.id()));
            if (kept && *kept && (*kept)->ocrText == result.ocrText)
                return shot;
        }
        return std::nullopt;
    }

    // Nothing queued, running or about to be queued by a backfill pass.
    static bool indexerQuiet() { return tessaly::test::visionIndexerQuiet(app); }

    // Space on the row in the panel's feed: the preview, or null.
    static QuickLookWindow *openFromFeed(const Screenshot &shot)
    {
        HistoryPanel *panel = app->historyPanel();
        if (!panel->createWindow())
            return nullptr;
        // Revealed as the program reveals it, which also ends the out-of-sight warm-up of its
        // window.
        panel->slideIn(false);
        if (!processUntil([&] { return panel->isPanelShown() && panel->window()->isVisible(); }))
            return nullptr;
        FeedViewModel *feed = panel->viewModel();
        const auto listed = [&] { return tessaly::test::feedRow(*feed, shot.id()); };
        if (!processUntil([&] { return listed().has_value(); }))
            return nullptr;
        feed->selectSingle(*listed());
        QTest::keyClick(panel->window()->feed()->feedView(), Qt::Key_Space);
        QuickLookWindow *preview = app->quickLook();
        if (!preview || !preview->isShown() || !feed->previewShot() || feed->previewShot()->id() != shot.id())
            return nullptr;
        return preview;
    }

    void TearDown() override
    {
        if (QuickLookWindow *preview = app->quickLook(); preview && preview->isShown())
            QTest::keyClick(preview, Qt::Key_Escape);
        if (HistoryPanel *panel = app->historyPanel(); panel && panel->window()) {
            panel->viewModel()->setSearchQuery(QString());
            panel->hidePanel();
            processUntil([&] { return !panel->window()->isVisible(); });
        }
    }
};

// Top to bottom (bottom-left origin): a heading, a one-time code, a link, and a line under the
// redaction over the lower 30 % that holds a code of its own.
std::vector<OCRLine> fourLines()
{
    return { OCRLine(QStringLiteral("INVOICE TOTAL: 12"), Rect { 0.1, 0.8, 0.6, 0.1 }, 0.9f),
        OCRLine(QStringLiteral("Your verification code 918273"), Rect { 0.1, 0.6, 0.6, 0.1 }, 0.9f),
        OCRLine(QStringLiteral("Pay at https://example.com/pay"), Rect { 0.1, 0.4, 0.6, 0.1 }, 0.9f),
        OCRLine(QStringLiteral("Your verification code 777333 invoice"), Rect { 0.1, 0.1, 0.6, 0.1 }, 0.9f) };
}

TEST_F(ShellQuickLookRoot, ARowWithUnreadableAnnotationsShowsNoSectionsAndNoHighlights)
{
    const auto shot = storedRow(std::nullopt, true, fourLines());
    ASSERT_TRUE(shot);
    QuickLookWindow *preview = openFromFeed(*shot);
    ASSERT_NE(preview, nullptr);
    const QuickLookPreview &loaded = preview->preview();
    // The text loader has run through to its signals: nothing it read is shown.
    ASSERT_TRUE(processUntil([&] { return loaded.contentSignalsKey().has_value(); }));
    QuickLookInfoColumn *info = preview->contentView()->infoColumn();
    EXPECT_EQ(info->textSection(), nullptr);
    EXPECT_EQ(info->dataSection(), nullptr);
    EXPECT_EQ(info->barcodesSection(), nullptr);
    EXPECT_FALSE(info->detailSections()->isVisibleTo(info));
    EXPECT_TRUE(loaded.safeLines().empty());
    EXPECT_TRUE(preview->contentView()->zoomableImage()->highlights().empty());
    EXPECT_NE(preview->contentView()->imageState(), QuickLookContentView::ImageState::picture);
    // Nor Live Text: the loader gives up on such a row before it would rest.
    ASSERT_TRUE(processUntil([&] { return !loaded.displayImage().isNull(); }));
    EXPECT_FALSE(loaded.liveTextAnalysis());
    EXPECT_FALSE(preview->contentView()->zoomableImage()->liveTextView()->analysis());
}

TEST_F(ShellQuickLookRoot, ALiveTextSelectionAcrossTwoLinesIsWhatCtrlCCopiesAndIsRecordedOnce)
{
    const auto shot = storedRow(tessaly::test::redactionOverTheBottom(), false, fourLines());
    ASSERT_TRUE(shot);
    QuickLookWindow *preview = openFromFeed(*shot);
    ASSERT_NE(preview, nullptr);
    const QuickLookPreview &loaded = preview->preview();
    // Once the preview has rested on the screenshot.
    ASSERT_TRUE(processUntil([&] { return loaded.liveTextAnalysis() != nullptr; }));
    const std::shared_ptr<const LiveTextAnalysis> analysis = loaded.liveTextAnalysis();

    // The line under the redaction is not there, nor its code.
    QStringList lines;
    for (const OCRLine &line : analysis->lines)
        lines << line.text;
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("INVOICE TOTAL: 12"), QStringLiteral("Your verification code 918273"),
            QStringLiteral("Pay at https://example.com/pay") }));
    QStringList items;
    for (const LiveTextAnalysis::Item &item : analysis->items)
        items << item.value;
    EXPECT_TRUE(items.contains(QStringLiteral("918273"))) << items.join(u',').toStdString();
    EXPECT_FALSE(items.join(u',').contains(QStringLiteral("777333")));

    QuickLookZoomableImage *image = preview->contentView()->zoomableImage();
    LiveTextView *view = image->liveTextView();
    EXPECT_EQ(view->analysis(), analysis);
    EXPECT_FALSE(image->offersDrag());
    ASSERT_TRUE(processUntil([&] { return view->width() > 0 && view->height() > 0; }));
    const auto at = [&](int line, double share) {
        return view
            ->rectOf(OCRSearchHighlight::MatchBox { analysis->lines[size_t(line)].boundingBox, share, share })
            .center();
    };
    // From the 9th character of the first line to the 4th of the second.
    ASSERT_TRUE(tessaly::test::pressTaken(view, at(0, 8.0 / 17.0)));
    tessaly::test::moveWithButton(view, at(1, 4.0 / 29.0));
    tessaly::test::releaseButton(view, at(1, 4.0 / 29.0));
    ASSERT_TRUE(view->hasActiveTextSelection());

    AnalyticsCapture analytics;
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(preview, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("TOTAL: 12\nYour"));
    int copied = 0;
    for (const auto &properties : analytics.events(QStringLiteral("feature_used")))
        copied += properties.value(QStringLiteral("feature")) == QStringLiteral("live_text_copied") ? 1 : 0;
    EXPECT_EQ(copied, 1);
}

TEST_F(ShellQuickLookRoot, DraggingThePictureOutOffersTheFileWithItsRedactionBurntIn)
{
    // No recognised lines: no Live Text, so the picture may be dragged.
    const auto shot = storedRow(tessaly::test::redactionOverTheBottom(), false, {});
    ASSERT_TRUE(shot);
    QuickLookWindow *preview = openFromFeed(*shot);
    ASSERT_NE(preview, nullptr);
    QuickLookZoomableImage *image = preview->contentView()->zoomableImage();
    ASSERT_TRUE(processUntil([&] {
        return preview->contentView()->imageState() == QuickLookContentView::ImageState::picture
            && image->offersDrag() && image->widget()->width() > 20;
    }));
    std::optional<QList<QUrl>> offered;
    image->dragSource()->setDragRunner(
        [&offered](QDrag &drag) {
            offered = drag.mimeData()->urls();
            return FeedDropOutcome { Qt::CopyAction, false };
        },
        [] { return true; });
    QWidget *canvas = image->widget();
    const QPointF centre = QRectF(canvas->rect()).center();
    tessaly::test::pressTaken(canvas, centre);
    tessaly::test::moveWithButton(canvas, centre + QPointF(12, 12));
    ASSERT_TRUE(processUntil([&] { return offered.has_value(); }));
    tessaly::test::releaseButton(canvas, centre + QPointF(12, 12));
    ASSERT_EQ(offered->size(), 1);
    const QImage dropped(offered->front().toLocalFile());
    ASSERT_FALSE(dropped.isNull()) << offered->front().toString().toStdString();
    // The solid redaction over the lower part is in the file; the top is the plain picture.
    EXPECT_EQ(QColor(dropped.pixel(dropped.width() / 2, dropped.height() * 95 / 100)), QColor(Qt::black));
    EXPECT_EQ(QColor(dropped.pixel(dropped.width() / 2, dropped.height() * 5 / 100)), QColor(Qt::white));
}

TEST_F(ShellQuickLookRoot, SpaceOnARowOpensThePreviewWithTheSafeTextAndEscapeEndsTheFeedsPreview)
{
    // A solid redaction over the lower part of the picture hides the second line.
    const auto shot = storedRow(tessaly::test::redactionOverTheBottom(), false,
        *tessaly::test::twoLineIndexResult(Screenshot(QUuid::createUuid())).ocrLines);
    ASSERT_TRUE(shot);
    QuickLookWindow *preview = openFromFeed(*shot);
    ASSERT_NE(preview, nullptr);
    FeedViewModel *feed = app->historyPanel()->viewModel();
    QuickLookInfoColumn *info = preview->contentView()->infoColumn();
    ASSERT_TRUE(processUntil([&] {
        return info->textSection()
            && info->textSection()->textView()->toPlainText() == QStringLiteral("INVOICE TOTAL: 12");
    })) << (info->textSection() ? info->textSection()->textView()->toPlainText().toStdString() : "");

    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_FALSE(preview->isShown());
    EXPECT_FALSE(feed->previewShot());
}

// Space leaves the keyboard with the panel's feed, which then answers the preview's keys: Escape
// closes the preview and leaves the panel up; a second Escape hides the panel.
TEST_F(ShellQuickLookRoot, EscapeInTheFeedClosesThePreviewFirstThenHidesThePanel)
{
    const auto shot = storedRow(std::nullopt, false, {});
    ASSERT_TRUE(shot);
    QuickLookWindow *preview = openFromFeed(*shot);
    ASSERT_NE(preview, nullptr);
    HistoryPanel *panel = app->historyPanel();
    QWidget *feedView = panel->window()->feed()->feedView();

    QTest::keyClick(feedView, Qt::Key_Escape);
    ASSERT_TRUE(processUntil([&] { return !preview->isVisible(); }));
    EXPECT_FALSE(preview->isShown());
    EXPECT_FALSE(panel->viewModel()->previewShot());
    EXPECT_TRUE(panel->window()->isVisible());

    QTest::keyClick(feedView, Qt::Key_Escape);
    ASSERT_TRUE(processUntil([&] { return !panel->window()->isVisible(); }));

    // Shown again, the panel opens the preview afresh with Space.
    EXPECT_NE(openFromFeed(*shot), nullptr);
}

// Last of the suite: it leaves the feed searching.
TEST_F(ShellQuickLookRoot, ARowWithALinkAndACodeShowsTheSafeSectionsAndTheSearchOnThePicture)
{
    const auto shot = storedRow(tessaly::test::redactionOverTheBottom(), false, fourLines());
    ASSERT_TRUE(shot);
    QuickLookWindow *preview = openFromFeed(*shot);
    ASSERT_NE(preview, nullptr);
    QuickLookInfoColumn *info = preview->contentView()->infoColumn();
    const QuickLookPreview &loaded = preview->preview();

    ASSERT_TRUE(processUntil([&] { return info->textSection() && info->dataSection(); }));
    OcrTextSection *text = info->textSection();
    ASSERT_TRUE(processUntil([&] {
        return text->textView()->toPlainText().contains(QStringLiteral("https://example.com/pay"));
    })) << text->textView()->toPlainText().toStdString();
    const QString shown = text->textView()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("INVOICE TOTAL: 12")));
    EXPECT_TRUE(shown.contains(QStringLiteral("918273")));
    EXPECT_FALSE(shown.contains(QStringLiteral("777333"))) << shown.toStdString();
    // The link becomes a link of the text view once the rendering lands (not markup read from
    // the text).
    EXPECT_TRUE(processUntil([&] {
        return text->textView()->toHtml().contains(QStringLiteral("href=\"https://example.com/pay\""));
    }));

    // Detected data: the visible code and the link, never the hidden code.
    QStringList values;
    for (const DetectedDataItem &item : loaded.detectedDataItems())
        values << item.value;
    EXPECT_TRUE(values.contains(QStringLiteral("918273"))) << values.join(u',').toStdString();
    EXPECT_TRUE(values.contains(QStringLiteral("https://example.com/pay")))
        << values.join(u',').toStdString();
    EXPECT_FALSE(values.join(u',').contains(QStringLiteral("777333")));
    for (int i = 0; i < int(loaded.detectedDataItems().size()); ++i) {
        EXPECT_FALSE(info->dataSection()->chipButton(i)->accessibleName().contains(QStringLiteral("777333")));
        EXPECT_FALSE(info->dataSection()->chipButton(i)->text().contains(QStringLiteral("777333")));
    }

    // The search on the picture: the feed's query as the program hands it to the preview (the feed
    // closes the preview while its results change, so the query is typed first). "INVOICE" of the
    // top line only; the hidden line's "invoice" gets no box.
    QTest::keyClick(preview, Qt::Key_Escape);
    app->historyPanel()->viewModel()->setSearchQuery(QStringLiteral("invoice"));
    preview->present(*shot, std::nullopt, {});
    QuickLookZoomableImage *image = preview->contentView()->zoomableImage();
    ASSERT_TRUE(processUntil([&] { return !image->highlights().empty(); }));
    ASSERT_EQ(image->highlights().size(), 1u);
    const OCRSearchHighlight::MatchBox &box = image->highlights().front();
    EXPECT_EQ(box.lineBoundingBox, (Rect { 0.1, 0.8, 0.6, 0.1 }));
    EXPECT_DOUBLE_EQ(box.startFraction, 0.0);
    EXPECT_DOUBLE_EQ(box.endFraction, 7.0 / 17.0);
}

} // namespace
