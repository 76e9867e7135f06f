// The feed's cards in the panel as the program builds it: what a screen reader hears for each
// row, the search highlights following the search text, the origin filter's menu and its report,
// the first thumbnail's launch milestone, and the pieces a card draws (the private cover's lock,
// the cards behind a stack).

#include "PanelTestSupport.h"
#include "StoreTrashFakes.h"

#include "LaunchTimingTestSupport.h"
#include "tessaly/Feed/FeedCellDelegate.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/ScreenshotAccessibilityLabel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/PanelSearchField.h"

#include <QAccessible>
#include <QLocale>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

OCRLine line(const QString &text, double top)
{
    return OCRLine(text, Rect { 0.05, top, 0.9, 0.04 }, 1);
}

// A capture made here, with its text read; an imported phone screenshot whose text is not read yet;
// a capture whose text was read and held none (recognition ran all the same).
std::vector<Screenshot> mixedLibrary()
{
    Screenshot captured = windowRow(3);
    captured.sourceLocalId = QStringLiteral("capture-6A1F0C2E-0000-4000-8000-000000000003");
    captured.generatedName = QStringLiteral("march_invoice");
    captured.ocrText = QStringLiteral("Total invoice 4711 March");
    captured.ocrLines = std::vector<OCRLine> { line(QStringLiteral("Total invoice 4711 March"), 0.9) };
    captured.ocrIndexed = true;

    Screenshot imported = windowRow(2, Screenshot::Source::iphone);
    imported.sourceLocalId = QStringLiteral("file:2B7D1E44-0000-4000-8000-000000000002");
    imported.generatedName = QStringLiteral("boarding_pass");
    imported.width = 1170;
    imported.height = 2532;

    Screenshot blank = windowRow(1);
    blank.sourceLocalId = QStringLiteral("capture-6A1F0C2E-0000-4000-8000-000000000001");
    blank.generatedName = QStringLiteral("empty_desktop");
    blank.ocrText = QString();
    blank.ocrIndexed = true;
    return { captured, imported, blank };
}

class PanelCardsTest : public ::testing::Test, public PanelFixture {
protected:
    void open(const std::vector<Screenshot> &rows)
    {
        start(rows, rows.size());
        // The program starts the per-source counts with the store's other observations.
        store->startSourceCountsObservation();
        makePanel();
        panel->slideIn(false);
        ASSERT_TRUE(processEventsUntil([this] { return panel->window()->windowHandle()->isExposed(); }));
        settle();
    }
    FeedScreen &feed() { return *panel->window()->feed(); }
    QListView &rows() { return *feed().feedView(); }
    // What a screen reader gets for each row of the feed, in row order: its name, or its
    // description.
    QStringList spokenRows(QAccessible::Text text = QAccessible::Name)
    {
        QStringList names;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&rows());
        EXPECT_NE(list, nullptr);
        if (!list)
            return names;
        for (int i = 0; i < list->childCount(); ++i) {
            if (QAccessibleInterface *cell = list->child(i))
                names << cell->text(text);
        }
        return names;
    }
};

TEST_F(PanelCardsTest, AScreenReaderHearsEachCardsOriginAndTimeThenItsTitleDateLineAndTextState)
{
    const std::vector<Screenshot> library = mixedLibrary();
    open(library);
    const QStringList spoken = spokenRows();
    const QStringList details = spokenRows(QAccessible::Description);
    ASSERT_EQ(spoken.size(), 3) << spoken.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(details.size(), 3);
    struct Case {
        const char *title;
        const char *origin;
        const char *textState;
    };
    const Case cases[] = {
        { "march_invoice", "Screenshot from this computer", "Text recognition done" },
        { "boarding_pass", "Imported screenshot", "Text recognition pending" },
        { "empty_desktop", "Screenshot from this computer", "Text recognition done" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const int row = int(std::find_if(details.begin(), details.end(), [&](const QString &d) {
            return d.startsWith(QString::fromUtf8(c.title) + QStringLiteral(", "));
        }) - details.begin());
        ASSERT_LT(row, details.size()) << details.join(QStringLiteral(" | ")).toStdString();
        const Screenshot &shot = *std::find_if(library.begin(), library.end(),
            [&](const Screenshot &s) { return s.displayName() == QString::fromUtf8(c.title); });
        // The name: where it came from, then the abbreviated date and the short time.
        EXPECT_EQ(spoken.at(row),
            QString::fromUtf8(c.origin) + QStringLiteral(", ")
                + ScreenshotAccessibilityLabel::abbreviatedDateTime(shot.createdAt, QLocale()));
        // The description: the title, the card's date line between, the text state last.
        EXPECT_TRUE(details.at(row).endsWith(QStringLiteral(", ") + QString::fromUtf8(c.textState)))
            << details.at(row).toStdString();
        EXPECT_GE(details.at(row).split(QStringLiteral(", ")).size(), 3);
    }
    // No device family of another platform is named.
    for (const QString &name : spoken) {
        for (const char *foreign : { "iPhone", "Mac", "iPad" })
            EXPECT_FALSE(name.contains(QLatin1String(foreign))) << name.toStdString();
    }
}

TEST_F(PanelCardsTest, PrivateScreenshotsSayItFirst)
{
    Screenshot shot = windowRow(1);
    shot.isPrivate = true;
    EXPECT_EQ(
        ScreenshotAccessibilityLabel::origin(shot), QStringLiteral("Private screenshot from this computer"));
    shot.sourceLocalId = QStringLiteral("file:1");
    EXPECT_EQ(ScreenshotAccessibilityLabel::origin(shot), QStringLiteral("Private imported screenshot"));
    EXPECT_TRUE(ScreenshotAccessibilityLabel::spoken(shot).startsWith(QStringLiteral("Private imported screenshot, ")));
}

TEST(ScreenshotSpokenDate, TheMonthIsAbbreviatedTheWeekdayLeftOutAndTheTimeShort)
{
    const QDateTime when = QDateTime(QDate(2025, 3, 1), QTime(8, 5), Qt::LocalTime);
    struct Case {
        QLocale locale;
        const char *expected;
    };
    for (const Case &c : { Case { QLocale(QLocale::English, QLocale::UnitedStates), "Mar 1, 2025, 8:05\u202fAM" },
             Case { QLocale(QLocale::German, QLocale::Germany), "1. M\u00e4rz 2025, 08:05" } }) {
        const QString said = ScreenshotAccessibilityLabel::abbreviatedDateTime(when, c.locale);
        // Locale data differs between Qt versions in its spaces; compare with plain spaces.
        QString plain = said;
        plain.replace(QChar(0x202f), u' ');
        QString expected = QString::fromUtf8(c.expected);
        expected.replace(QChar(0x202f), u' ');
        EXPECT_EQ(plain, expected) << said.toStdString();
    }
}

TEST_F(PanelCardsTest, ANewSearchWordOverTheSameScreenshotsRepaintsTheirHighlights)
{
    open(mixedLibrary());
    PanelSearchField *search = panel->window()->searchField();
    FeedViewModel &feedModel = *panel->viewModel();
    QTest::keyClicks(search->textField(), QStringLiteral("invoice"));
    const auto settled
        = [&] { return feedModel.filtered().size() == 1 && !feedModel.isQueryTransitioning(); };
    ASSERT_TRUE(runUntilAdvancing(*this, settled));
    clock.advance(std::chrono::seconds(1));
    settle();
    ASSERT_TRUE(rows().viewport()->isVisible());
    int paints = 0;
    PaintCounter counter(paints);
    rows().viewport()->installEventFilter(&counter);
    // "march" (pasted over "invoice") finds the same one screenshot: the feed's items stay as
    // they are, and only the search text changes.
    feedModel.setSearchQuery(QStringLiteral("march"));
    ASSERT_TRUE(runUntilAdvancing(*this, [&] { return settled() && paints > 0; }));
    EXPECT_EQ(
        rows().model()->index(0, 0).data(FeedListModel::SearchQueryRole).toString(), QStringLiteral("march"));
    EXPECT_EQ(search->query(), QStringLiteral("march"));
    rows().viewport()->removeEventFilter(&counter);
}

TEST_F(PanelCardsTest, TheOriginMenuOffersWhatTheLibraryHoldsWithOneArrowAndReportsTheChoice)
{
    AnalyticsCapture analytics;
    open(mixedLibrary());
    PanelSearchField *search = panel->window()->searchField();
    ASSERT_TRUE(processEventsUntil([&] { return search->scopeMenu()->actions().size() == 3; }));
    QStringList offered;
    for (QAction *action : search->scopeMenu()->actions())
        offered << action->text();
    EXPECT_EQ(offered,
        (QStringList {
            QStringLiteral("All  3"), QStringLiteral("This computer  2"), QStringLiteral("Imported  1") }));
    // The style draws the arrow of a button with a menu; the label brings none of its own.
    QToolButton *button = search->scopeMenuButton();
    EXPECT_EQ(button->text(), QStringLiteral("All"));
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(button->menu(), search->scopeMenu());

    search->scopeMenu()->actions().at(1)->trigger();
    EXPECT_EQ(panel->viewModel()->activeFilter(), ScreenshotOrigin::thisComputer);
    EXPECT_EQ(button->text(), QStringLiteral("This computer"));
    const auto events = analytics.events(QStringLiteral("search_filter_applied"));
    ASSERT_EQ(events.size(), 1);
    // This computer's captures keep the device value the report has always carried for them.
    EXPECT_EQ(events[0].value(QStringLiteral("device_filter")), QStringLiteral("mac"));
    // "All" is no device choice and reports nothing.
    search->scopeMenu()->actions().at(0)->trigger();
    EXPECT_EQ(panel->viewModel()->activeFilter(), std::nullopt);
    EXPECT_EQ(analytics.events(QStringLiteral("search_filter_applied")).size(), 1);
}

TEST_F(PanelCardsTest, TheFirstThumbnailTheFeedShowsIsTheLaunchMilestone)
{
    AnalyticsCapture analytics;
    test::resetLaunchTiming();
    test::markLaunchStart(clock.now());
    std::vector<Screenshot> library = mixedLibrary();
    for (Screenshot &s : library)
        s.thumbnailPath = QStringLiteral("thumb-%1.png").arg(s.id().toString(QUuid::WithoutBraces));
    start(library, library.size());
    // The thumbnails exist where the store resolves them.
    for (const Screenshot &s : model->filtered()) {
        ASSERT_TRUE(s.thumbnailPath);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(*s.thumbnailPath).path()));
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(*s.thumbnailPath, "PNG"));
    }
    clock.advance(std::chrono::milliseconds(400));
    makePanel();
    EXPECT_TRUE(analytics.events(QStringLiteral("launch_timing")).isEmpty()); // nothing on screen yet
    panel->slideIn(false);
    // The feed's first frame is a launch milestone of its own; only the thumbnail's counts here.
    const auto thumbnailEvents = [&] {
        int found = 0;
        for (const auto &event : analytics.events(QStringLiteral("launch_timing")))
            found += event.value(QStringLiteral("phase")) == QStringLiteral("first_thumbnail") ? 1 : 0;
        return found;
    };
    ASSERT_TRUE(processEventsUntil([&] { return thumbnailEvents() > 0; }));
    EXPECT_EQ(thumbnailEvents(), 1);
    test::resetLaunchTiming();
}

TEST_F(PanelCardsTest, WithNoCloudConfiguredTheLibraryHasNothingToUpload)
{
    open(mixedLibrary());
    // Every row reads "pending" (nothing was ever uploaded), yet there is no cloud to upload to.
    EXPECT_FALSE(panel->viewModel()->store().isCloudConfigured());
    for (const Screenshot &s : panel->viewModel()->filtered())
        EXPECT_EQ(s.syncState, Screenshot::SyncState::pending);
}

TEST(FeedCardPieces, ThePrivateCoverShowsItsLockAboveItsWord)
{
    QImage canvas(200, 160, QImage::Format_ARGB32_Premultiplied);
    const QColor paper = Qt::white;
    canvas.fill(paper);
    const QRect well(0, 0, 200, 160);
    {
        QPainter painter(&canvas);
        FeedCellDelegate::paintPrivateCover(painter, well, QFont(), ColorScheme::light);
    }
    const QRgb cover = canvas.pixel(5, 5);
    // Rows holding ink: the lock's, then after a gap the word's.
    std::vector<int> inked;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 60; x < 140; ++x) {
            if (canvas.pixel(x, y) != cover) {
                inked.push_back(y);
                break;
            }
        }
    }
    ASSERT_FALSE(inked.empty());
    int bands = 1;
    for (size_t i = 1; i < inked.size(); ++i)
        bands += inked[i] > inked[i - 1] + 1 ? 1 : 0;
    EXPECT_EQ(bands, 2) << "the lock and the word, one above the other";
    EXPECT_LT(inked.front(), well.center().y());
    EXPECT_GT(inked.back(), well.center().y());
}

TEST(FeedCardPieces, TwoCardsPeekOutBehindAStackInsideItsFrame)
{
    const QRect card(10, 5, 320, 240);
    const FeedCellDelegate::StackCards stack = FeedCellDelegate::stackCards(card);
    EXPECT_EQ(stack.cover, QRect(10, 5, 314, 234));
    EXPECT_EQ(stack.middle, stack.cover.translated(3, 3));
    EXPECT_EQ(stack.rearmost, stack.cover.translated(6, 6));
    EXPECT_EQ(stack.rearmost.bottomRight(), card.bottomRight());
    EXPECT_TRUE(card.contains(stack.middle));
}

} // namespace
