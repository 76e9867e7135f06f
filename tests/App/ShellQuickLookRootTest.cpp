// The preview (Quick Look) in the program's own composition root (TrayApplication and its
// services, offscreen, with the real library): Space on a selected row of the panel's feed opens
// it beside the row with the screenshot's redaction-safe text, and closing it from the preview
// ends the feed's preview once.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Persistence/ScreenshotRow.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/QuickLookContentView.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::sampleScreenshot;

namespace {

constexpr int deadlineMs = 20'000;

bool processUntil(const std::function<bool()> &condition)
{
    return tessaly::test::processEventsUntil(condition, deadlineMs);
}

class ShellQuickLookRoot : public tessaly::test::SharedTrayRootSuite { };

TEST_F(ShellQuickLookRoot, SpaceOnARowOpensThePreviewWithTheSafeTextAndEscapeEndsTheFeedsPreview)
{
    ScreenshotStore &store = *app->services()->store();
    Screenshot shot = sampleScreenshot(951);
    // A solid redaction over the lower part of the picture hides the second line.
    shot.annotations = std::vector<Stroke> { Stroke(QUuid::createUuid(),
        { StrokePoint { 0.0, 0.7, 1 }, StrokePoint { 1.0, 1.0, 1 } }, CodableColor {}, 4,
        Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid) };
    tessaly::test::wait(store.batchUpsert({ shot }));
    Screenshot lines = shot;
    lines.ocrText = QStringLiteral("INVOICE TOTAL: 12\nPIN 4821 7730");
    lines.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("INVOICE TOTAL: 12"),
                                                Rect { 0.1, 0.8, 0.6, 0.1 }, 0.9f),
        OCRLine(QStringLiteral("PIN 4821 7730"), Rect { 0.1, 0.1, 0.6, 0.1 }, 0.9f) };
    ScreenshotStore::IndexResult result;
    result.ocrText = lines.ocrText;
    result.ocrLines = lines.ocrLines;
    result.ocrLinesJSON = ScreenshotRow::encode(lines)[size_t(ScreenshotRow::Column::ocrLinesJSON)].toText();
    ASSERT_TRUE(tessaly::test::wait(store.applyIndexResult(shot.id(), shot.contentRevision, result)));

    HistoryPanel *panel = app->historyPanel();
    ASSERT_TRUE(panel->createWindow());
    panel->window()->show();
    FeedViewModel *feed = panel->viewModel();
    const auto listed = [&]() -> std::optional<Screenshot> {
        for (const Screenshot &s : feed->filtered()) {
            if (s.id() == shot.id())
                return s;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(processUntil([&] { return listed().has_value(); }));
    feed->selectSingle(*listed());
    QTest::keyClick(panel->window()->feed()->feedView(), Qt::Key_Space);

    QuickLookWindow *preview = app->quickLook();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isShown());
    ASSERT_TRUE(feed->previewShot());
    EXPECT_EQ(feed->previewShot()->id(), shot.id());
    QPlainTextEdit *text = preview->contentView()->infoColumn()->recognizedTextView();
    ASSERT_TRUE(processUntil([&] { return text->toPlainText() == QStringLiteral("INVOICE TOTAL: 12"); }))
        << text->toPlainText().toStdString();

    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_FALSE(preview->isShown());
    EXPECT_FALSE(feed->previewShot());
    panel->window()->hide();
}

} // namespace
