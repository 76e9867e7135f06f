// The detail column's sections offscreen: the recognised text (first characters at once, the
// rendering off the GUI thread, links that open only web addresses, the text never read as
// markup), the detected-data chips and the barcode rows with their copies and actions, and the
// names of sources and upload states.

#include "Core/ManualClock.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Detail/DetectedBarcodesSection.h"
#include "tessaly/Detail/DetectedDataSection.h"
#include "tessaly/Detail/OcrTextSection.h"
#include "tessaly/Detail/ScreenshotSourceName.h"
#include "tests/App/QrPictureSupport.h"
#include "tests/support/TaskWait.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>


#include <gtest/gtest.h>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// Records what a section asked to open instead of opening it, so a test can tell an opened link
// from a copied one by the length of the list.
struct Opened {
    std::vector<QUrl> urls;
    // The returned function points back at this object, so the object must stay in place and
    // outlive the section that holds the function.
    std::function<void(const QUrl &)> opener()
    {
        return [this](const QUrl &url) { urls.push_back(url); };
    }
};

// The sections keep pointers to the clock and pasteboard in here, so a test declares the fixture
// before the section; locals go in reverse order and the section is destroyed first. Check mark
// times run on the manual clock and move only with advance(), while renderings take real time and
// are awaited with rendered().
struct SectionFixture {
    ManualClock clock;
    FakePasteboard pasteboard;
    Opened opened;

    std::unique_ptr<OcrTextSection> text(const QString &ocrText, std::optional<QString> query = std::nullopt,
        std::vector<DocumentTable> tables = {})
    {
        // The runner stays unset here, so renderings run the way the section does it by itself;
        // the test of a gone section sets its own to decide when the work runs.
        OcrTextSection::Services services;
        services.clock = &clock;
        services.pasteboard = &pasteboard;
        services.openURL = opened.opener();
        return std::make_unique<OcrTextSection>(ocrText, std::move(query), std::move(tables), services);
    }

    // An empty result can also mean that nothing was ever written, so tests that need an untouched
    // clipboard look at the write count of the pasteboard.
    QString clipboardText() const { return pasteboard.current ? pasteboard.current->text() : QString(); }
};

// Counts only renderings applied after the call, so call it right after creating the section or
// changing its inputs, before other events are processed. It returns false when the 30 seconds
// pass first, and therefore belongs in an ASSERT.
bool rendered(OcrTextSection &section, int renderings = 1)
{
    int applied = 0;
    QObject::connect(&section, &OcrTextSection::renderingApplied, [&] { ++applied; });
    return test::processEventsUntil([&] { return applied >= renderings; }, 30'000);
}

// Builds text whose length differs by how it is counted: every tenth character is an e with a
// combining accent, two UTF-16 units. 300 characters are 330 units, so code that cuts or counts by
// unit gives another result than the tests expect.
QString graphemes(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += i % 10 == 9 ? u"e\u0301"_qs : u"x"_qs; // accented letters count once
    return text;
}

// ---- Recognised text ----------------------------------------------------------------------

TEST(OcrTextSection, ThreeHundredCharactersShowWholeAndThreeHundredOneCollapse)
{
    // The two cases sit on either side of the limit: 300 characters are the most that show whole,
    // and 301 the fewest that collapse.
    struct Case {
        int characters;
        bool expanded;
        bool offersExpansion;
    };
    for (const Case c : { Case { 300, true, false }, Case { 301, false, true } }) {
        SectionFixture f;
        const QString text = graphemes(c.characters);
        auto section = f.text(text);
        // At once, before any rendering: the first 300 characters, plain.
        EXPECT_EQ(section->isExpanded(), c.expanded) << c.characters;
        EXPECT_EQ(section->offersExpansion(), c.offersExpansion) << c.characters;
        // Counted in characters as the user sees them: the longer text has 301, though it is 331
        // UTF-16 units long.
        EXPECT_EQ(section->renderedTextLength(), c.characters == 300 ? 300 : 301);
        // Key 0 means that no rendering has been applied yet; the check after the wait expects any
        // other value.
        EXPECT_EQ(section->renderedTextKey(), 0u);
        EXPECT_EQ(section->textView()->toPlainText(), graphemes(300));
        // The expand button can only report itself visible when its parent is on screen, so
        // without this the visibility check below would fail for the collapsed text.
        section->show();
        ASSERT_TRUE(rendered(*section));
        EXPECT_EQ(section->renderedTextLength(), c.characters);
        EXPECT_EQ(section->isExpanded(), c.expanded);
        EXPECT_EQ(section->expandButton()->isVisible(), c.offersExpansion);
        EXPECT_NE(section->renderedTextKey(), 0u);
        // Once rendered, the view holds the whole text even while collapsed; for 301 characters
        // the last one is now in the document although isExpanded() is still false. Collapsing
        // thus does not cut the document.
        EXPECT_EQ(section->textView()->toPlainText(), text);
    }
}

// Whether a text is long is decided twice: first from the raw text, then again from the rendered
// one, which may be far shorter.
TEST(OcrTextSection, ALongTextThatReflowsShortIsShownWholeOnceRendered)
{
    SectionFixture f;
    // The raw text has 4 + 400 + 4 = 408 characters and so starts collapsed. The rendering folds
    // the run of spaces and the line break into one space, which leaves the 8 characters of "word
    // end", well under 300.
    const QString text = u"word"_qs + QString(400, u' ') + u"\nend"_qs;
    auto section = f.text(text);
    EXPECT_TRUE(section->offersExpansion());
    EXPECT_FALSE(section->isExpanded());
    ASSERT_TRUE(rendered(*section));
    EXPECT_TRUE(section->isExpanded());
    EXPECT_FALSE(section->offersExpansion());
    EXPECT_EQ(section->textView()->toPlainText(), u"word end"_qs);
}

TEST(OcrTextSection, ANewRenderingStartsForAnyOtherTextOrQueryAndResetsExpansion)
{
    SectionFixture f;
    // All texts of this test share these 300 characters, which is all that shows before a
    // rendering, so a comparison of the visible beginning alone would miss the change.
    const QString start = graphemes(300);
    auto section = f.text(start + u"first"_qs);
    ASSERT_TRUE(rendered(*section));
    // Expanded by hand, so that the later check can show that another text collapses the section
    // again.
    section->toggleExpanded();
    EXPECT_TRUE(section->isExpanded());
    EXPECT_EQ(section->renderingsStarted(), 1);

    // Equal inputs start nothing, so setting them again costs no rendering and leaves the shown
    // text in place.
    section->setInputs(start + u"first"_qs, std::nullopt);
    EXPECT_EQ(section->renderingsStarted(), 1);
    // Same first 300 characters, same length in bytes: still another text.
    section->setInputs(start + u"secnd"_qs, std::nullopt);
    // The count rises within setInputs() itself, before events are processed, so it can be checked
    // without waiting.
    EXPECT_EQ(section->renderingsStarted(), 2);
    ASSERT_TRUE(rendered(*section));
    EXPECT_TRUE(section->textView()->toPlainText().endsWith(u"secnd"_qs));
    EXPECT_FALSE(section->isExpanded());
    // A query alone, even one that matches nothing.
    section->setInputs(start + u"secnd"_qs, u"nothing"_qs);
    EXPECT_EQ(section->renderingsStarted(), 3);
}

TEST(OcrTextSection, CopyAllPutsTheTextAsRecognisedAndTheCheckLastsFromTheFirstCopy)
{
    SectionFixture f;
    // Leading, trailing and doubled white space is there on purpose: the view may reflow it, but
    // the copy must hand over the recognised text unchanged.
    const QString text = u"  line one\n\n\tline two  \n"_qs;
    auto section = f.text(text);
    section->copyButton()->click();
    EXPECT_EQ(f.clipboardText(), text);
    // Recognised text is copied as ordinary text, without the hint that marks copied codes and
    // passwords as secret.
    EXPECT_FALSE(f.pasteboard.current->hasFormat(u"x-kde-passwordManagerHint"_qs));
    EXPECT_TRUE(section->isCopied());
    EXPECT_EQ(section->copyButton()->accessibleName(), u"Copied to clipboard"_qs);
    f.clock.advance(1000ms);
    // The second copy at 1000 ms does not restart the time: the mark set by the first copy ends at
    // 1500 ms, only 500 ms after the second. The detected-data and barcode sections differ here,
    // since there the newest copy keeps its mark for the full time.
    section->copyAllText();
    f.clock.advance(500ms);
    EXPECT_FALSE(section->isCopied());
    EXPECT_EQ(section->copyButton()->accessibleName(), u"Copy recognized text"_qs);
}

TEST(OcrTextSection, TablesAreNumberedWhenThereAreSeveralAndCopyAsTabSeparatedText)
{
    SectionFixture f;
    // The second cell contains a tab of its own and the second row is one cell short. The copy
    // keeps the tab as it is and does not pad the short row, hence "a\tb\tc" and then "d".
    const DocumentTable one({ { u"a"_qs, u"b\tc"_qs }, { u"d"_qs } });
    auto single = f.text(u"text"_qs, std::nullopt, { one });
    auto *button = single->findChild<QToolButton *>(u"copyTable0"_qs);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(f.clipboardText(), u"a\tb\tc\nd"_qs);
    EXPECT_EQ(button->accessibleName(), u"Copied table"_qs);
    f.clock.advance(1500ms);
    EXPECT_EQ(button->accessibleName(), u"Copy table"_qs);

    const DocumentTable other({ { u"x"_qs } });
    // With more than one table, each gets a number. The labels count from 1 while the button names
    // count from 0, so copyTable1 belongs to "Table 2".
    auto three = f.text(u"text"_qs, std::nullopt, { one, other, one });
    QStringList labels;
    for (QLabel *label : three->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(u"Table 1"_qs) && labels.contains(u"Table 3"_qs))
        << labels.join(u',').toStdString();
    // The list is searched for the exact string, so "Table 1" does not count as "Table" here.
    EXPECT_FALSE(labels.contains(u"Table"_qs));
    three->findChild<QToolButton *>(u"copyTable1"_qs)->click();
    EXPECT_EQ(f.clipboardText(), u"x"_qs);
}

// A table needs at least one cell with something to read; one without is left out before the
// numbering, so it neither gets a box nor uses up a number.
TEST(OcrTextSection, ATableWithoutOneReadableCellShowsNoBox)
{
    SectionFixture f;
    // What the recogniser makes of rules and dots: cells, but nothing to read in them.
    const DocumentTable noise({ { u"|"_qs, u"  "_qs }, { u"..."_qs, u"—"_qs }, {} });
    const DocumentTable empty(std::vector<std::vector<QString>> {});
    const DocumentTable real({ { u"Total"_qs, u"12"_qs } });
    struct Case {
        std::vector<DocumentTable> tables;
        QStringList shown;
    };
    // In the fourth case the middle table is dropped and the third becomes "Table 2", leaving no
    // gap. The last case holds a letter stored as two UTF-16 units, neither of which is a letter
    // by itself, so a test unit by unit would wrongly drop the table.
    const Case cases[] = {
        { { noise }, {} },
        { { empty, noise }, {} },
        { { noise, real }, { u"Table"_qs } },
        { { real, noise, real }, { u"Table 1"_qs, u"Table 2"_qs } },
        // Letters beyond the basic plane are readable.
        { { DocumentTable({ { u"\U0001D400"_qs } }) }, { u"Table"_qs } },
    };
    for (const Case &c : cases) {
        auto section = f.text(u"text"_qs, std::nullopt, c.tables);
        QStringList labels;
        for (QLabel *label : section->findChildren<QLabel *>()) {
            // The section has other labels too; only those of the tables matter here.
            if (label->text().startsWith(u"Table"_qs))
                labels.append(label->text());
        }
        EXPECT_EQ(labels, c.shown) << labels.join(u',').toStdString();
    }
}

// The anchors of the shown document, in order.
std::vector<QString> anchors(QTextDocument *document)
{
    // Yields one entry for each text fragment, not for each link: a link split by differing
    // formats, such as a marked match inside it, would be listed more than once. The caller sets
    // no query, so there each link is a single fragment.
    std::vector<QString> found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor())
                found.push_back(it.fragment().charFormat().anchorHref());
        }
    }
    return found;
}

TEST(OcrTextSection, AClickOpensOnlyWebLinksAndCopiesEveryOtherScheme)
{
    SectionFixture f;
    auto section = f.text(u"see https://example.org/a or file:///etc/passwd or smb://host/share"_qs);
    ASSERT_TRUE(rendered(*section));
    const std::vector<QString> hrefs = anchors(section->textView()->document());
    // All three addresses become links, also those that must not open; the scheme is judged at the
    // click, not when the text is rendered.
    ASSERT_EQ(hrefs.size(), 3u);
    EXPECT_EQ(hrefs[0], u"https://example.org/a"_qs);

    SelectableOCRTextView *view = section->textView();
    for (const QString &href : { u"file:///etc/passwd"_qs, u"smb://host/share"_qs, u"javascript:alert(1)"_qs,
             u"tessaly-custom://run?x=1"_qs, u"http://"_qs }) {
        Q_EMIT view->anchorClicked(QUrl(href));
        EXPECT_TRUE(f.opened.urls.empty()) << href.toStdString();
        // The expected text passes through QUrl as the clicked link does, so a change of spelling
        // by the parser does not fail the check. Each address differs from the one before, so a
        // stale clipboard would be noticed.
        EXPECT_EQ(f.clipboardText(), QUrl(href).toString()) << href.toStdString();
    }
    Q_EMIT view->anchorClicked(QUrl(hrefs[0]));
    ASSERT_EQ(f.opened.urls.size(), 1u);
    EXPECT_EQ(f.opened.urls[0], QUrl(u"https://example.org/a"_qs));
}

TEST(OcrTextSection, MarkupIsShownAsWrittenAndMatchesAreMarked)
{
    SectionFixture f;
    // The query has other case and no accent, yet it must match "Café". The text holds tags, an
    // entity and a link written as HTML, all of which would vanish from the plain text if it were
    // read as markup.
    auto section = f.text(u"<b>Café</b> &amp; <a href=\"https://evil.example\">x</a>"_qs, u"CAFE"_qs);
    ASSERT_TRUE(rendered(*section));
    QTextDocument *document = section->textView()->document();
    EXPECT_EQ(document->toPlainText(), u"<b>Café</b> &amp; <a href=\"https://evil.example\">x</a>"_qs);
    bool bold = false;
    int marked = 0;
    // Looks at the first block only, which suffices because the text is a single line.
    for (auto it = document->begin().begin(); !it.atEnd(); ++it) {
        bold = bold || it.fragment().charFormat().fontWeight() > QFont::Normal;
        if (it.fragment().charFormat().background().style() != Qt::NoBrush)
            marked += it.fragment().length();
    }
    EXPECT_FALSE(bold);
    // Exactly the four letters of "Café" carry a background; the tags around them stay unmarked.
    EXPECT_EQ(marked, 4);
}

TEST(OcrTextSection, AMegabyteInAHundredThousandLinesRendersOffTheGuiThread)
{
    SectionFixture f;
    QString text;
    text.reserve(1'100'000);
    // Each line has 18 UTF-16 units, 1.8 million in all. It mixes tags that must stay text, a
    // Hebrew word that runs right to left, and a lone low surrogate, which is not valid UTF-16 and
    // must not stop the rendering.
    for (int i = 0; i < 100'000; ++i)
        text += u"<i>row</i> \u05E9\u05DC\u05D5\u05DD "_qs + QChar(0xDC00) + u"\n"_qs;
    auto section = f.text(text, u"row"_qs);
    EXPECT_FALSE(section->isExpanded());
    section->show();
    ASSERT_TRUE(rendered(*section));
    EXPECT_FALSE(section->isExpanded());
    EXPECT_GT(section->renderedTextLength(), 1'000'000);
    EXPECT_TRUE(section->textView()->toPlainText().startsWith(u"<i>row</i> \u05E9"_qs));
    section->toggleExpanded();
    // An expanded text grows only up to this height, however many lines it has.
    EXPECT_LE(section->textView()->height(), SelectableOCRTextView::expandedMaximumHeight);
}

// Plays the case where the user leaves while a rendering is still under way, with the order of
// events fixed by a runner that only queues the work.
TEST(OcrTextSection, ARenderingForAGoneSectionIsDropped)
{
    SectionFixture f;
    std::vector<std::function<void()>> queued;
    OcrTextSection::Services services;
    services.clock = &f.clock;
    services.pasteboard = &f.pasteboard;
    services.runner = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
    auto section
        = std::make_unique<OcrTextSection>(u"text"_qs, std::nullopt, std::vector<DocumentTable> {}, services);
    // The section must go before the queued work runs; the work may then no longer touch it.
    section.reset();
    // Creating the section already queued its one rendering; the check also guards the front()
    // below against an empty list.
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    QCoreApplication::processEvents(); // the handed-over document is deleted, nothing crashes
}

// ---- Detected data --------------------------------------------------------------------------

using Kind = DetectedDataItem::Kind;

// Without a display text the value itself is shown, so in most tests the text of the chip and the
// copied text are the same.
DetectedDataItem itemOf(Kind kind, const QString &value, const QString &display = {})
{
    return DetectedDataItem { kind, value, display.isEmpty() ? value : display };
}

// Adds the reported events, each with its name and parameters. As with the other services, the
// section calls back into this object, so the fixture must outlive it.
struct DataFixture : SectionFixture {
    std::vector<std::pair<QString, QMap<QString, QString>>> events;
    std::unique_ptr<DetectedDataSection> section(
        std::vector<DetectedDataItem> items, QString host = u"maps.example.org"_qs)
    {
        DetectedDataSection::Services services;
        services.clock = &clock;
        services.pasteboard = &pasteboard;
        services.openURL = opened.opener();
        services.track
            = [this](const QString &name, const QMap<QString, QString> &p) { events.emplace_back(name, p); };
        services.mapsSearchHost = host;
        return std::make_unique<DetectedDataSection>(std::move(items), services);
    }
};

TEST(DetectedDataSection, ChipsFollowTheItemsAndTheirKinds)
{
    DataFixture f;
    // Chips are addressed by the place of their item in this list.
    auto s = f.section({ itemOf(Kind::code, u"482913"_qs), itemOf(Kind::password, u"hunter2!"_qs),
        itemOf(Kind::email, u"bob@example.com"_qs) });
    EXPECT_EQ(s->chip(0)->content().text, u"482913"_qs);
    EXPECT_TRUE(s->chip(0)->content().monospaced);
    EXPECT_TRUE(s->chip(1)->content().monospaced);
    EXPECT_FALSE(s->chip(2)->content().monospaced);
    // Compared with the palette of the section instead of fixed colours, so the check holds under
    // any desktop theme. The code stands out in the link colour; the email keeps the muted one.
    EXPECT_EQ(s->chip(0)->content().iconTint, s->palette().color(QPalette::Link));
    EXPECT_EQ(s->chip(2)->content().iconTint, s->palette().color(QPalette::PlaceholderText));
    EXPECT_EQ(s->chipButton(1)->accessibleName(), u"Copy password: hunter2!"_qs);
}

TEST(DetectedDataSection, CodesAndPasswordsAreCopiedConcealedAndOnlySomeKindsAreReported)
{
    // No data type means that the copy must not be reported at all: passwords and emails are
    // copied without an event.
    struct Case {
        DetectedDataItem item;
        bool concealed;
        std::optional<QString> dataType;
    };
    const std::vector<Case> cases { { itemOf(Kind::code, u"482913"_qs), true, u"code"_qs },
        { itemOf(Kind::password, u"hunter2!"_qs), true, std::nullopt },
        { itemOf(Kind::iban, u"DE89370400440532013000"_qs), false, u"iban"_qs },
        { itemOf(Kind::email, u"bob@example.com"_qs), false, std::nullopt },
        { itemOf(Kind::phone, u"+1 555 123 4567"_qs), false, u"phone"_qs },
        { itemOf(Kind::address, u"1 Main Street"_qs), false, u"address"_qs } };
    for (const Case &c : cases) {
        // A new fixture for each case, so that the event count and the clipboard start empty.
        DataFixture f;
        auto s = f.section({ c.item });
        s->chipButton(0)->click();
        const QString name = c.item.id();
        EXPECT_EQ(f.clipboardText(), c.item.value) << name.toStdString();
        // Clipboard managers that follow the KDE convention keep text marked "secret" out of their
        // history; the second format checked below is the macOS counterpart. For the other kinds
        // data() finds no such format and gives an empty array.
        EXPECT_EQ(f.pasteboard.current->data(u"x-kde-passwordManagerHint"_qs),
            c.concealed ? QByteArrayLiteral("secret") : QByteArray())
            << name.toStdString();
        EXPECT_EQ(f.pasteboard.current->hasFormat(u"org.nspasteboard.ConcealedType"_qs), c.concealed);
        EXPECT_TRUE(s->chip(0)->content().showsCheckmark);
        EXPECT_TRUE(s->chipButton(0)->accessibleName().startsWith(u"Copied "_qs));
        if (c.dataType) {
            ASSERT_EQ(f.events.size(), 1u) << name.toStdString();
            EXPECT_EQ(f.events[0].first, u"data_detector_tapped"_qs);
            EXPECT_EQ(f.events[0].second.value(u"data_type"_qs), *c.dataType);
        } else {
            EXPECT_TRUE(f.events.empty()) << name.toStdString();
        }
        f.clock.advance(1500ms);
        EXPECT_FALSE(s->chip(0)->content().showsCheckmark);
    }
}

TEST(DetectedDataSection, TheNewestCopyKeepsItsCheckMarkForItsFullTime)
{
    DataFixture f;
    auto s = f.section({ itemOf(Kind::code, u"111111"_qs), itemOf(Kind::code, u"222222"_qs) });
    // First copy at 0 ms, second at 1000 ms. The reset of the first is due at 1500 ms and must
    // find that the mark is no longer its own; the second one ends at 1000 + 1500 = 2500 ms.
    s->activate(0);
    f.clock.advance(1000ms);
    s->activate(1);
    EXPECT_FALSE(s->chip(0)->content().showsCheckmark);
    f.clock.advance(500ms); // A's reset wakes and leaves B alone
    EXPECT_TRUE(s->chip(1)->content().showsCheckmark);
    f.clock.advance(1000ms);
    EXPECT_FALSE(s->chip(1)->content().showsCheckmark);
}

TEST(DetectedDataSection, OnlyWebLinksOpenEveryOtherLinkIsCopied)
{
    DataFixture f;
    // Only the first item has a web scheme. The second looks like a web address but has no scheme,
    // so it too is copied and not completed into a link.
    auto s = f.section({ itemOf(Kind::link, u"https://example.org/x"_qs, u"example.org/x"_qs),
        itemOf(Kind::link, u"example.org/path"_qs), itemOf(Kind::link, u"javascript:alert(1)"_qs),
        itemOf(Kind::link, u"file:///etc/passwd"_qs), itemOf(Kind::link, u"smb://host/share"_qs),
        itemOf(Kind::link, u"tessaly-custom://run"_qs) });
    s->activate(0);
    ASSERT_EQ(f.opened.urls.size(), 1u);
    EXPECT_EQ(f.opened.urls[0], QUrl(u"https://example.org/x"_qs));
    // Opening a link leaves the clipboard of the user alone.
    EXPECT_EQ(f.pasteboard.writes, 0);
    EXPECT_EQ(s->chipButton(0)->accessibleName(), u"Open link: https://example.org/x"_qs);
    EXPECT_EQ(s->chipButton(0)->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(s->chip(1)->content().truncationMode, Qt::ElideMiddle);
    for (int i = 1; i <= 5; ++i) {
        s->activate(i);
        EXPECT_EQ(f.opened.urls.size(), 1u) << i;
        EXPECT_EQ(f.clipboardText(), s->chip(i)->content().text) << i;
        // The test takes ownership of the menu, which is made anew for each call.
        std::unique_ptr<QMenu> menu(s->contextMenu(i));
        EXPECT_EQ(menu->actions().size(), 1) << i; // "Copy" only
    }
    // One event for the opened link and five for the copied ones: links are reported whichever way
    // the click goes.
    EXPECT_EQ(f.events.size(), 6u);
}

TEST(DetectedDataSection, OpenActionsCallWriteAndSearchTheConfiguredMaps)
{
    const QString host = u"maps.example.org"_qs;
    struct Case {
        DetectedDataItem item;
        std::optional<QString> url;
    };
    // A phone number is reduced to its plus sign and digits, and an existing "tel:" is not
    // doubled. Digits of other scripts are kept as they are, and text without any digit gives no
    // address. Codes and IBANs have nothing to open.
    const std::vector<Case> cases { { itemOf(Kind::phone, u"+1 (555) 123-4567"_qs), u"tel:+15551234567"_qs },
        { itemOf(Kind::phone, u"tel:+15551234567"_qs), u"tel:+15551234567"_qs },
        { itemOf(Kind::phone, u"\u0661\u0662\u0663 \u0664"_qs), u"tel:\u0661\u0662\u0663\u0664"_qs },
        { itemOf(Kind::phone, u"call me"_qs), std::nullopt },
        { itemOf(Kind::email, u"bob@example.com"_qs), u"mailto:bob@example.com"_qs },
        { itemOf(Kind::address, u"1 Main St & 2nd Ave"_qs),
            u"https://maps.example.org/?q=1%20Main%20St%20&%202nd%20Ave"_qs },
        { itemOf(Kind::code, u"123456"_qs), std::nullopt },
        { itemOf(Kind::iban, u"DE89"_qs), std::nullopt } };
    for (const Case &c : cases) {
        const std::optional<QUrl> url = DetectedDataSection::openActionURL(c.item, host);
        // Must be an ASSERT, since the comparison below reads the expected address whenever there
        // is an actual one.
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.item.value.toStdString();
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), QUrl(*c.url).toString(QUrl::FullyEncoded));
        }
    }
    DataFixture f;
    auto s = f.section({ itemOf(Kind::address, u"1 Main St"_qs) }, host);
    std::unique_ptr<QMenu> menu(s->contextMenu(0));
    // The entry for opening exists only for items that have an address to open, and comes after
    // "Copy"; the indexes below rely on that order.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), u"Open in Maps"_qs);
    menu->actions()[1]->trigger();
    ASSERT_EQ(f.opened.urls.size(), 1u);
    EXPECT_EQ(f.opened.urls[0].host(), host);
    menu->actions()[0]->trigger(); // "Copy": no check mark, no event
    EXPECT_EQ(f.clipboardText(), u"1 Main St"_qs);
    EXPECT_FALSE(s->chip(0)->content().showsCheckmark);
    EXPECT_TRUE(f.events.empty());
}

TEST(DetectedDataSection, TheMapsHostIsASettingThatTakesOnlyAHostName)
{
    QTemporaryDir dir;
    // A settings file in a temporary folder keeps the test away from the real settings and makes
    // sure that it starts without a stored host, so the first check sees the default.
    QSettings defaults(dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
    AppSettings settings(defaults, nullptr, [] { return true; });
    EXPECT_EQ(settings.mapsSearchHost(), u"maps.google.com"_qs);
    settings.setMapsSearchHost(u"www.openstreetmap.org"_qs);
    EXPECT_EQ(defaults.value(u"detail.mapsSearchHost"_qs).toString(), u"www.openstreetmap.org"_qs);
    // The host is put into an https address, where a slash would start the path and an at sign
    // would make the part before it a user name. Anything but a plain host name, the empty string
    // included, falls back to the default host.
    for (const QString &bad : { u"evil.example/redirect?to="_qs, u"user@host"_qs, u""_qs, u"a b"_qs })
        EXPECT_EQ(AppSettings::normalizedMapsSearchHost(bad), u"maps.google.com"_qs) << bad.toStdString();
}

// ---- Barcodes -------------------------------------------------------------------------------

BarcodeResult codeOf(BarcodeResult::Symbology symbology, const QString &payload)
{
    // The position is the same for every code, as the row tests look only at symbology and
    // payload.
    return BarcodeResult { symbology, payload, Rect { 0.1, 0.1, 0.2, 0.2 } };
}

// The section holds pointers into the fixture, which must therefore outlive it.
std::unique_ptr<DetectedBarcodesSection> barcodes(SectionFixture &f, std::vector<BarcodeResult> codes)
{
    DetectedBarcodesSection::Services services;
    services.clock = &f.clock;
    services.pasteboard = &f.pasteboard;
    services.openURL = f.opened.opener();
    return std::make_unique<DetectedBarcodesSection>(std::move(codes), services);
}

TEST(DetectedBarcodesSection, WebAddressesOpenAndEveryOtherPayloadIsCopied)
{
    using S = BarcodeResult::Symbology;
    SectionFixture f;
    // Rows 1 and 6 carry the same payload in different symbologies, for the check marks further
    // down. Row 0 is the only web address.
    auto s = barcodes(f,
        { codeOf(S::qr, u"https://example.org/menu"_qs), codeOf(S::ean13, u"4006381333931"_qs),
            codeOf(S::qr, u"javascript:alert(1)"_qs), codeOf(S::qr, u"file:///etc/passwd"_qs),
            codeOf(S::qr, u"smb://host/share"_qs), codeOf(S::dataMatrix, u"tessaly-custom://x"_qs),
            codeOf(S::code128, u"4006381333931"_qs) });
    EXPECT_EQ(s->rowButton(0)->accessibleName(), u"Open QR code link: https://example.org/menu"_qs);
    EXPECT_EQ(s->rowButton(1)->accessibleName(), u"Copy barcode content: 4006381333931"_qs);
    EXPECT_EQ(s->rowButton(5)->accessibleName(), u"Copy barcode content: tessaly-custom://x"_qs);
    s->activate(0);
    EXPECT_EQ(f.opened.urls.size(), 1u);
    EXPECT_EQ(f.pasteboard.writes, 0);
    // Row 1 is left for the timing part below, so the loop starts at 2.
    for (int i = 2; i <= 5; ++i) {
        s->activate(i);
        EXPECT_EQ(f.opened.urls.size(), 1u) << i;
    }
    // Lets the mark of the last copy in the loop run out, so that the next part starts without
    // one.
    f.clock.advance(1500ms);
    // Equal payloads show the check mark together; the newest copy keeps its full time.
    s->activate(1);
    EXPECT_EQ(f.clipboardText(), u"4006381333931"_qs);
    EXPECT_TRUE(s->rowButton(1)->text().endsWith(u"✓"_qs));
    EXPECT_TRUE(s->rowButton(6)->text().endsWith(u"✓"_qs));
    f.clock.advance(1000ms);
    s->activate(2);
    // The section remembers one copied payload, not a row, so a copy of another payload clears the
    // marks of both equal rows at once.
    EXPECT_FALSE(s->rowButton(1)->text().endsWith(u"✓"_qs));
    // 1500 ms after the copy of row 1 its reset comes due, but the remembered payload is now that
    // of row 2 and stays until 1500 ms after its own copy.
    f.clock.advance(500ms);
    EXPECT_EQ(s->copiedPayload(), u"javascript:alert(1)"_qs);
    f.clock.advance(1000ms);
    EXPECT_FALSE(s->copiedPayload().has_value());
}

// A thumbnail with a QR code made by ZXing's writer, lower right.
QString writeThumbnail(const QTemporaryDir &dir, const std::string &payload)
{
    // The file always has the same name, so a second call with the same folder replaces the first
    // picture. The folder deletes it when destroyed and must live as long as the path is used.
    const QImage image = test::pictureWithQrCode(payload);
    const QString path = dir.filePath(u"thumb.png"_qs);
    image.save(path);
    return path;
}

TEST(DetectedBarcodesSection, CodesAreReadFromTheThumbnailAsTheUserSeesIt)
{
    QTemporaryDir dir;
    auto engine = std::make_shared<VisionEngine>(std::make_shared<TesseractVisionRecognizer>(), 1);
    Screenshot shot;
    shot.thumbnailPath = writeThumbnail(dir, "https://example.org/receipt/4821");
    std::vector<BarcodeResult> found = test::wait(DetectedBarcodesSection::load(engine, shot));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].payload, u"https://example.org/receipt/4821"_qs);
    EXPECT_EQ(found[0].symbology, BarcodeResult::Symbology::qr);

    // A solid redaction over the code (top-left origin, as strokes are stored).
    Screenshot redacted = shot;
    // The two points span the lower right part of the picture, from 0.6 of the width and 0.5 of
    // the height to the corner, which covers the code.
    redacted.annotations
        = std::vector<Stroke> { Stroke(QUuid::createUuid(), { { 0.6, 0.5, 1 }, { 1.0, 1.0, 1 } },
            CodableColor {}, 1, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid) };
    // The file itself is unchanged and still shows the code; the strokes are applied before
    // reading, so a code the user covered is not offered as a row.
    EXPECT_TRUE(test::wait(DetectedBarcodesSection::load(engine, redacted)).empty());

    Screenshot unreadable = shot;
    // When the strokes cannot be read, it is unknown what they cover, so no code is reported even
    // though the picture holds one.
    unreadable.annotationsUnreadable = true;
    EXPECT_TRUE(test::wait(DetectedBarcodesSection::load(engine, unreadable)).empty());

    Screenshot missing = shot;
    // A thumbnail that is gone gives an empty list, just like a picture without codes.
    missing.thumbnailPath = dir.filePath(u"gone.png"_qs);
    EXPECT_TRUE(test::wait(DetectedBarcodesSection::load(engine, missing)).empty());
    // Waits for the engine to finish before the temporary folder and the engine go out of scope.
    engine->waitForIdle();
}

// ---- Labels ---------------------------------------------------------------------------------

TEST(ScreenshotSourceName, EverySourceAndUploadStateHasItsName)
{
    using Source = Screenshot::Source;
    using Sync = Screenshot::SyncState;
    // The same function name serves sources and upload states; the type of the argument decides
    // which label comes back.
    EXPECT_EQ(ScreenshotSourceName::of(Source::unknown), u"Other"_qs);
    EXPECT_EQ(ScreenshotSourceName::of(Source::macos), u"Computer"_qs);
    EXPECT_EQ(ScreenshotSourceName::of(Sync::pending), u"Pending upload"_qs);
    EXPECT_EQ(ScreenshotSourceName::of(Sync::uploaded), u"In the cloud"_qs);
    EXPECT_EQ(ScreenshotSourceName::of(Sync::failed), u"Upload failed"_qs);
}

} // namespace
