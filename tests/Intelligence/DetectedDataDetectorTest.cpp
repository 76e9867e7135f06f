/*
 * Feeds short texts to DetectedDataDetector and compares the items it returns, in order, with
 * tables of expected kind, value, display text and range. The parameterised suites share one test
 * body, which hands each row to a helper that runs the detector for region US. Separate tests
 * cover the order of mixed kinds, the IBAN check on its own, and very long or malformed input,
 * where only the ranges are checked.
 */
#include "Intelligence/DetectedDataDetector.h"

#include <gtest/gtest.h>


using namespace tessaly;
using Kind = DetectedDataItem::Kind;

namespace {

// One item the detector should return. The range covers the text as written while the value is
// normalised, so the two lengths can differ: "123-456" has the value 123456 (6 characters) but
// length 7.
struct Expected {
    Kind kind;
    QString value;
    QString display; // empty: equal to value
    qsizetype start;
    qsizetype length;
};

// Puts all found items on one line for failure messages, so that a wrong count or range shows what
// was detected instead.
std::string describe(const std::vector<DetectedDataItem> &items)
{
    std::string text;
    for (const auto &item : items)
        text += QStringLiteral("[%1 \"%2\" \"%3\" @%4+%5] ")
                    .arg(item.id(), item.value, item.display)
                    .arg(item.start)
                    .arg(item.length)
                    .toStdString();
    return text;
}

// Compares position by position, so the expected items must be listed in the order the detector
// returns them, which is not always text order.
void expectItems(const QString &text, const std::vector<Expected> &expected)
{
    const std::vector<DetectedDataItem> items = DetectedDataDetector::detectDataItems(text, QStringLiteral("US"));
    // A fatal check: it leaves this helper on a count mismatch, which keeps the loop below from
    // indexing past the end of the shorter list. ASSERT macros need a void function, so the helper
    // cannot return a value.
    ASSERT_EQ(items.size(), expected.size()) << text.toStdString() << " -> " << describe(items);
    for (size_t i = 0; i < items.size(); ++i) {
        const Expected &e = expected[i];
        EXPECT_EQ(items[i].kind, e.kind) << text.toStdString() << " -> " << describe(items);
        EXPECT_EQ(items[i].value, e.value) << text.toStdString();
        // An empty expected display stands for the value itself, so a row cannot ask for an item
        // whose display is empty.
        EXPECT_EQ(items[i].display, e.display.isEmpty() ? e.value : e.display) << text.toStdString();
        EXPECT_EQ(items[i].start, e.start) << text.toStdString() << " -> " << describe(items);
        EXPECT_EQ(items[i].length, e.length) << text.toStdString() << " -> " << describe(items);
    }
}

// One table row. The name becomes part of the GoogleTest test name, so it must be unique within
// its suite and hold only letters, digits and underscores.
struct Case {
    const char *name;
    QString text;
    std::vector<Expected> expected;
};

class DetectedDataCases : public ::testing::TestWithParam<Case> {
};

TEST_P(DetectedDataCases, FindsTheItemsWithTheirRanges)
{
    expectItems(GetParam().text, GetParam().expected);
}

// Builds a string from a UTF-16 literal, for rows with escapes outside ASCII. It reads up to the
// terminating zero, so the text cannot contain an embedded null.
const QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Pairs of rows pin the limits. With 40 spaces after "code" the digits start at 44 and count; with
// 41 they do not. Without a keyword, six digits alone on a line are enough but five are not.
// 20240517 reads as a year-first date and is refused, while 17052024 is kept. A prefix such as
// "G-" belongs to the range (0, length 8) but not to the value.
INSTANTIATE_TEST_SUITE_P(Codes, DetectedDataCases,
    ::testing::Values(Case { "empty", QString(), {} }, Case { "blank", QStringLiteral(" \n\t "), {} },
        Case { "hyphenatedNearCode", QStringLiteral("Your code is 123-456"), { { Kind::code, "123456", {}, 13, 7 } } },
        Case { "letterPrefix", QStringLiteral("G-482913 is your Google verification code"),
            { { Kind::code, "482913", {}, 0, 8 } } },
        Case { "threeDigits", QStringLiteral("PIN 123"), {} },
        Case { "nineDigits", QStringLiteral("code 123456789"), {} },
        Case { "farFromKeyword",
            QStringLiteral("code") + QString(41, u' ') + QStringLiteral("4821 here"), {} },
        Case { "exactly40Away", QStringLiteral("code") + QString(40, u' ') + QStringLiteral("4821 here"),
            { { Kind::code, "4821", {}, 44, 4 } } },
        Case { "barcodeIsNoKeyword", QStringLiteral("barcode 4821"), {} },
        Case { "otpAnyCase", QStringLiteral("OtP: 9021"), { { Kind::code, "9021", {}, 5, 4 } } },
        Case { "fiveDigitLineAlone", QStringLiteral("48213"), {} },
        Case { "sixDigitLine", QStringLiteral("hello\n 482 913 \nbye"), { { Kind::code, "482913", {}, 7, 7 } } },
        Case { "isoDateLine", QStringLiteral("2024-05-17"), {} },
        Case { "yearFirstDigits", QStringLiteral("20240517"), {} },
        Case { "dayFirstDigits", QStringLiteral("17052024"), { { Kind::code, "17052024", {}, 0, 8 } } },
        Case { "yearRange", QStringLiteral("1990-2024"), {} },
        Case { "bothRulesOneItem", QStringLiteral("Code:\n482913"), { { Kind::code, "482913", {}, 6, 6 } } },
        Case { "crlfIsOneLine", QStringLiteral("482913\r\n551234"), {} },
        // Mended: codes in text order, so the one-time code comes before an order number.
        Case { "codesInTextOrder", QStringLiteral("Your verification code 918273 for order 123456"),
            { { Kind::code, "918273", {}, 23, 6 }, { Kind::code, "123456", {}, 40, 6 } } },
        Case { "arabicIndicDigitsCount", s(u"code \u0664\u0668\u0662\u0661"), {} }),
    [](const auto &info) { return std::string(info.param.name); });

// A keyword needs a colon or equals sign before the password. Trailing punctuation is cut before
// the length is judged: "ab." becomes "ab", which is too short, and "...;" leaves nothing. In the
// first row the password starts at 16 and its 9 characters leave out the full stop.
INSTANTIATE_TEST_SUITE_P(Passwords, DetectedDataCases,
    ::testing::Values(
        Case { "fullStop", QStringLiteral("Wi-Fi password: Tr0ub4dor."), { { Kind::password, "Tr0ub4dor", {}, 16, 9 } } },
        Case { "isEquals", QStringLiteral("pwd is = hunter22;"), { { Kind::password, "hunter22", {}, 9, 8 } } },
        Case { "onlyPunctuation", QStringLiteral("password: ...;"), {} },
        Case { "tooShortAfterTrim", QStringLiteral("password: ab."), {} },
        Case { "noColon", QStringLiteral("password hunter22"), {} }),
    [](const auto &info) { return std::string(info.param.name); });

// Values are upper-cased and stripped of spaces, while ranges keep the spaces: the German number
// has 22 characters and 5 gaps, so length 27. The British row shows that the country's length ends
// the match, since the following word would otherwise be taken for another group. DE88 differs
// from the valid DE89 only in a check digit.
INSTANTIATE_TEST_SUITE_P(IBANs, DetectedDataCases,
    ::testing::Values(
        Case { "germanGrouped", QStringLiteral("IBAN DE89 3704 0044 0532 0130 00"),
            { { Kind::iban, "DE89370400440532013000", {}, 5, 27 } } },
        Case { "germanBadCheck", QStringLiteral("IBAN DE88 3704 0044 0532 0130 00"), {} },
        Case { "britishFollowedByWord", QStringLiteral("GB82 WEST 1234 5698 7654 32 BARCLAYS"),
            { { Kind::iban, "GB82WEST12345698765432", {}, 0, 27 } } },
        Case { "frenchLowerCase", QStringLiteral("fr14 2004 1010 0505 0001 3m02 606"),
            { { Kind::iban, "FR1420041010050500013M02606", {}, 0, 33 } } },
        Case { "dutchCompact", QStringLiteral("NL91ABNA0417164300"), { { Kind::iban, "NL91ABNA0417164300", {}, 0, 18 } } },
        Case { "swiss", QStringLiteral("CH93 0076 2011 6238 5295 7"), { { Kind::iban, "CH9300762011623852957", {}, 0, 26 } } },
        Case { "norwayShortest", QStringLiteral("NO93 8601 1117 947"), { { Kind::iban, "NO9386011117947", {}, 0, 18 } } },
        Case { "countryOutsideTable", QStringLiteral("US64 SVBK US6S 3300 9673 8637"), {} }),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(LinksMailPhones, DetectedDataCases,
    ::testing::Values(
        Case { "webAddressWithPath", QStringLiteral("See https://example.com/docs/start."),
            { { Kind::link, "https://example.com/docs/start", "example.com/docs/start", 4, 30 } } },
        Case { "rootPathLeftOut", QStringLiteral("(https://example.org/)"),
            { { Kind::link, "https://example.org/", "example.org", 1, 20 } } },
        Case { "withoutScheme", QStringLiteral("visit www.kde.org today"),
            { { Kind::link, "http://www.kde.org", "www.kde.org", 6, 11 } } },
        Case { "bareDomain", QStringLiteral("go to github.com/halvrn7, thanks"),
            { { Kind::link, "http://github.com/halvrn7", "github.com/halvrn7", 6, 18 } } },
        Case { "plainEmail", QStringLiteral("Mail jane.doe+news@mail.example.co.uk!"),
            { { Kind::email, "jane.doe+news@mail.example.co.uk", {}, 5, 32 } } },
        Case { "notAnEmail", QStringLiteral("user@localhost and @handle"), {} },
        Case { "mailtoDecoded", QStringLiteral("mailto:a%2Bb@example.com"),
            { { Kind::email, "a+b@example.com", {}, 0, 24 } } },
        Case { "telLink", QStringLiteral("tel:+14155552671"), { { Kind::phone, "+14155552671", {}, 0, 16 } } },
        Case { "usPhone", QStringLiteral("Call (650) 253-0000 now"), { { Kind::phone, "(650) 253-0000", {}, 5, 14 } } },
        Case { "germanPhone", QStringLiteral("Tel. +49 30 901820"), { { Kind::phone, "+49 30 901820", {}, 5, 13 } } },
        Case { "ukPhone", QStringLiteral("+44 20 7946 0958"), { { Kind::phone, "+44 20 7946 0958", {}, 0, 16 } } },
        Case { "codeInsidePhoneGoes", QStringLiteral("code: call +1 650-253-0000"),
            { { Kind::phone, "+1 650-253-0000", {}, 11, 15 } } },
        Case { "emojiBeforeShiftsUtf16", s(u"\U0001F600 www.kde.org"),
            { { Kind::link, "http://www.kde.org", "www.kde.org", 3, 11 } } },
        Case { "usAddress", QStringLiteral("Ship to 1600 Amphitheatre Parkway, Mountain View, CA 94043."),
            { { Kind::address, "1600 Amphitheatre Parkway, Mountain View, CA 94043", {}, 8, 50 } } },
        Case { "germanAddress", s(u"Hauptstra\u00DFe 5, 10115 Berlin"),
            { { Kind::address, s(u"Hauptstra\u00DFe 5, 10115 Berlin"), {}, 0, 27 } } }),
    [](const auto &info) { return std::string(info.param.name); });

// The text deliberately puts the mail addresses first and in reverse, so neither the grouping by
// kind nor amy before zed can come from text order. Codes are the exception to sorting by value:
// the codesInTextOrder row expects 918273 before 123456.
TEST(DetectedDataDetectorTest, KindsComeInDeclarationOrderAndOtherKindsByValue)
{
    const auto items = DetectedDataDetector::detectDataItems(
        QStringLiteral("zed@example.com amy@example.com password: s3cret! code 4821 https://b.example.com"),
        QStringLiteral("US"));
    QStringList ids;
    for (const auto &item : items)
        ids << item.id();
    // An id is the kind's name, a colon and the value, not the display, so the link keeps its
    // scheme here.
    EXPECT_EQ(ids,
        (QStringList { "code:4821", "password:s3cret!", "link:https://b.example.com", "email:amy@example.com",
            "email:zed@example.com" }));
}

// The validator takes the compact form: either letter case passes, but spaces must already be
// removed. Changing the last digit from 2 to 3 breaks the remainder that the check digits were
// chosen to give.
TEST(DetectedDataDetectorTest, CheckDigitsFollowModulo97)
{
    EXPECT_TRUE(DetectedDataDetector::isValidIBAN(u"GB82WEST12345698765432"));
    EXPECT_TRUE(DetectedDataDetector::isValidIBAN(u"gb82west12345698765432"));
    EXPECT_FALSE(DetectedDataDetector::isValidIBAN(u"GB82WEST12345698765433"));
    EXPECT_FALSE(DetectedDataDetector::isValidIBAN(u"GB82 WEST12345698765432"));
    // Only 12 characters, where the valid Norwegian number in the table above has 15.
    EXPECT_FALSE(DetectedDataDetector::isValidIBAN(u"NO9386011117"));
    // Pins the size of the country table, so adding or removing a country means changing this
    // number too.
    EXPECT_EQ(DetectedDataDetector::ibanLengthByCountry().size(), 73);
}

// Outside text of every awkward shape ends quickly and without a crash.
TEST(DetectedDataDetectorTest, HostileTextIsBounded)
{
    // Each round adds a surrogate, "code 12" and a low surrogate. No high surrogate is ever
    // directly followed by a low one, so all of them stay unpaired and the string is invalid
    // UTF-16 throughout.
    QString lone;
    for (int i = 0; i < 2000; ++i)
        lone += QChar(0xD800 + (i % 3 == 0 ? 0x400 : 0)) + QStringLiteral("code 12") + QChar(0xDC00);
    // Long runs that nearly match a rule, or match its beginning again and again, which is where a
    // pattern that backtracks or rescans would become slow. The longest has 210000 characters.
    const std::vector<QString> texts {
        QString(100000, u'7'),
        QStringLiteral("code ") + QString(100000, u'1'),
        QString(50000, u'a') + QStringLiteral("@") + QString(50000, u'b'),
        QStringLiteral("password: ") + QString(200000, u'x'),
        QStringLiteral("1 2 3 4 5 6 7 8 9 ").repeated(8000),
        QStringLiteral("DE89 ").repeated(20000),
        QStringLiteral("http://").repeated(30000),
        lone,
        QStringLiteral("1 ").repeated(60000) + QStringLiteral("Street"),
    };
    for (const QString &text : texts) {
        const auto items = DetectedDataDetector::detectDataItems(text, QStringLiteral("US"));
        // What is found does not matter here, only that each range lies inside the text, so that a
        // caller can cut it out.
        for (const auto &item : items) {
            EXPECT_GE(item.start, 0);
            EXPECT_LE(item.start + item.length, text.size());
        }
    }
}

} // namespace
