/*
 * Runs names through the sanitizer and compares each result with a table, where an absent value
 * means that nothing usable is left. The cases pin down which numbers and month words are removed
 * and which stay. A second test checks the month words that this depends on.
 */
#include "VisionTypes/GeneratedNameSanitizer.h"

#include <gtest/gtest.h>

using namespace tessaly;

TEST(GeneratedNameSanitizer, Examples)
{
    struct Case {
        const char *input;
        std::optional<const char *> expected;
    };
    // A lone number goes once it has three characters: 123 vanishes, 10 stays. A month word beside
    // a number goes with it, as in dec_1, but march_madness_2024 keeps march because no number
    // adjoins it. Extra underscores are tidied only in names with digits, so _meeting__notes_
    // stays as it is.
    const std::vector<Case> cases {
        { "", std::nullopt },
        { "meeting_notes", "meeting_notes" },
        { "_meeting__notes_", "_meeting__notes_" },
        { "invoice_2024_03_15", "invoice" },
        { "2024_03_15", std::nullopt },
        { "screenshot_2024", "screenshot" },
        { "top_10_tips", "top_10_tips" },
        { "march_madness_2024", "march_madness" },
        { "report_march_15", "report" },
        { "dec_1", std::nullopt },
        { "March_2024", "March" },
        { "chart_v2", "chart_v2" },
        { "__notes__12__", "notes_12" },
        { "5", "5" },
        { "123", std::nullopt },
        { "10am_standup", "10am_standup" },
        // Runs are removed wherever they stand; words around them keep their order.
        { "call_9_30_with_sept_12_team", "call_with_team" },
        { "may_notes_sep", "may_notes_sep" }, // a name without digits is never touched
        { "may_1", std::nullopt },
        { "notes_May_1", "notes_May_1" },
        // Numeric characters of other kinds: fractions, superscripts, Roman numerals, other scripts.
        { "recipe_\u00bd_cup", "recipe_\u00bd_cup" },
        { "chapter_\u2167\u2167\u2167", "chapter" },
        { "x\u00b2_plot", "x\u00b2_plot" },
        { "report_\u0662\u0660\u0662\u0664", "report" },
        // Lengths count characters, not code units: three characters with combining marks.
        { "item_1\u20e32\u20e33\u20e3", "item" },
        { "item_1\u20e32\u20e3", "item_1\u20e32\u20e3" },
    };
    for (const Case &c : cases) {
        const QString input = QString::fromUtf8(c.input);
        SCOPED_TRACE(c.input);
        const std::optional<QString> result = GeneratedNameSanitizer::sanitize(input);
        // The message in the other branch is evaluated only on failure, when result does hold a
        // value.
        if (c.expected)
            EXPECT_EQ(result, QString::fromUtf8(*c.expected));
        else
            EXPECT_EQ(result, std::nullopt) << result->toStdString();
    }
}

TEST(GeneratedNameSanitizer, MonthWords)
{
    const QSet<QString> &words = GeneratedNameSanitizer::monthWords();
    EXPECT_EQ(words.size(), 24);
    EXPECT_TRUE(words.contains(QStringLiteral("sep")));
    EXPECT_TRUE(words.contains(QStringLiteral("sept")));
    EXPECT_TRUE(words.contains(QStringLiteral("may")));
    // The words are lower case and matched exactly, which is why March_2024 keeps March above.
    EXPECT_FALSE(words.contains(QStringLiteral("March")));
}
