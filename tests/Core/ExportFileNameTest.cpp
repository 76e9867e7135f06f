/*
 * Feeds exportFileName a table of names and compares the file names it makes of them, then tries
 * fallbacks that need cleaning themselves or leave nothing usable.
 */
#include "Core/ExportFileName.h"

#include <gtest/gtest.h>

using namespace tessaly;

TEST(ExportFileNameTest, NamesFromOutsideBecomeOneSafeComponent)
{
    struct Case {
        QString name;
        QString expected;
    };
    // In "../secret" the leading dots go and the slash becomes an underscore, giving "_secret".
    // The length limit fits 200 UTF-8 bytes: 200 letters, or 50 emoji of four bytes each, with no
    // character cut in half.
    const std::vector<Case> cases {
        { QStringLiteral("Boarding pass"), QStringLiteral("Boarding pass") },
        { QStringLiteral("a/b\\c"), QStringLiteral("a_b_c") },
        { QStringLiteral("Q3: 50% <done>?"), QStringLiteral("Q3_ 50_ _done__") },
        { QStringLiteral("../secret"), QStringLiteral("_secret") },
        { QStringLiteral("  .hidden  "), QStringLiteral("hidden") },
        { QStringLiteral("tab\tnul") + QChar(0) + QStringLiteral("end"), QStringLiteral("tab_nul_end") },
        { QString(QChar(0xD800)) + QStringLiteral("x"), QStringLiteral("_x") },
        { QStringLiteral(".."), QStringLiteral("Screenshot 20250105_1504") },
        { QString(), QStringLiteral("Screenshot 20250105_1504") },
        { QString(250, u'a'), QString(200, u'a') },
        { QString::fromUtf16(u"\U0001F600").repeated(60), QString::fromUtf16(u"\U0001F600").repeated(50) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(exportFileName(c.name, QStringLiteral("Screenshot 20250105_1504")), c.expected) << c.name.toStdString();
    EXPECT_EQ(exportFileName(QStringLiteral(" . "), QStringLiteral("//")), QStringLiteral("__"));
    // Neither the name nor the fallback leaves anything, so the built-in "Screenshot" is used.
    EXPECT_EQ(exportFileName(QStringLiteral("."), QStringLiteral("..")), QStringLiteral("Screenshot"));
}
