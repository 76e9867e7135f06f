/*
 * Pins down which generated names count as made only of interface words, and what the clean-up
 * does with them. The first test feeds names straight to the static check. The other two store
 * rows in a fixture database and run the clean-up: with a language model it clears such a name and
 * has the screenshot named again, without one it leaves the row alone. The clean-up's return value
 * counts the names cleared, while the new names arrive later through the event loop.
 */
#include "VisionIndexerTestSupport.h"

namespace tessaly::test {
namespace {

TEST(VisionIndexerChromeNames, JudgesTheStemOfAStoredName)
{
    // A trailing stamp of eight digits, an underscore and four digits is cut off together with the
    // extension before the words are judged. So "file_edit_view_20250101_0930.png" leaves file,
    // edit and view, all generic, whereas a seven-digit date leaves the whole text standing,
    // extension included.
    const struct {
        const char *name;
        bool chrome;
    } cases[] = {
        { "file_edit_view_20250101_0930.png", true },
        { "terminal_window_20250101_0930.png", true },
        { "screenshot_20250101_0930.png", true },
        { "Xcode_20250101_0930.png", true },
        { "view_view_20250101_0930.png", true }, // repeats count
        { "sh_20250101_0930.png", true },
        { "__20250101_0930.png", true }, // no words: every word is generic
        { "file_edit", true }, // no stamp: the whole text is judged
        { "xcode_build_errors_20250101_0930.png", false },
        { "login_form_20250101_0930.png", false },
        { "window_20250101_0930.png", false }, // one menu-bar word only
        { "File_Edit.png", false }, // its second word is "edit.png"
        { "sh_2025010_0930.png", false }, // not a stamp: three words
        { "bash_script_notes_20250101_0930.png", false },
        { "_20250101_0930.png", false }, // an empty stem
    };
    for (const auto &c : cases)
        EXPECT_EQ(VisionIndexer::isChromeOnlyName(QString::fromUtf8(c.name)), c.chrome) << c.name;
}

TEST(VisionIndexerChromeNames, TheCleanUpClearsOnlyChromeNamesAndNamesThoseScreenshotsAgain)
{
    IndexerFixture f;
    Screenshot chrome = sampleScreenshot(1);
    chrome.ocrText = QStringLiteral("Quarterly report");
    chrome.generatedName = QStringLiteral("file_edit_view_20250101_0930.png");
    Screenshot kept = sampleScreenshot(2);
    kept.ocrText = QStringLiteral("Login");
    kept.generatedName = QStringLiteral("login_form_20250101_0930.png");
    f.insert(chrome);
    f.insert(kept);
    f.naming.outcomes.push_back(FilenameGenerationOutcome::makeSlug(QStringLiteral("quarterly_report")));
    f.indexer->start();

    EXPECT_EQ(wait(f.indexer->backfillChromeNames()), 1);
    // The wait above covers only the clearing, so the naming that follows needs its own wait.
    // Exactly one request shows that the row with a good name was not queued.
    ASSERT_TRUE(processEventsUntil([&] { return f.naming.requests.size() == 1 && f.indexer->runningCount() == 0; }));
    EXPECT_EQ(f.naming.requests[0].ocrText, QStringLiteral("Quarterly report"));
    EXPECT_TRUE(processEventsUntil([&] {
        const auto row = wait(f.db().screenshot(chrome.id(), std::nullopt));
        return row && row->generatedName && row->generatedName->startsWith(QStringLiteral("quarterly_report_"));
    }));
    EXPECT_EQ(wait(f.db().screenshot(kept.id(), std::nullopt))->generatedName, kept.generatedName);
}

TEST(VisionIndexerChromeNames, WithoutALanguageModelNothingIsRead)
{
    IndexerFixture f;
    Screenshot chrome = sampleScreenshot(1);
    chrome.generatedName = QStringLiteral("file_edit_20250101_0930.png");
    f.insert(chrome);
    // With no model to supply a replacement, the existing name must survive, so the count is 0 and
    // the row is unchanged.
    f.naming.available = false;
    EXPECT_EQ(wait(f.indexer->backfillChromeNames()), 0);
    EXPECT_EQ(wait(f.db().screenshot(chrome.id(), std::nullopt))->generatedName, chrome.generatedName);
}

} // namespace
} // namespace tessaly::test
