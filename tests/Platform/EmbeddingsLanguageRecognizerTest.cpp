/*
 * Checks which language code the recognizer gives for a text, and that it gives none when it
 * cannot be sure. A table of samples covers ordinary sentences and texts too short or wordless to
 * tell. Separate tests build long or damaged texts around the sample limit, where a careless cut
 * or an invalid character could spoil the UTF-8 handed to the detector. The last one enters
 * through LinuxSentenceEmbeddings, the others call the recognizer directly.
 */
#include "Platform/Embeddings/Cld2LanguageRecognizer.h"
#include "Platform/Embeddings/LinuxSentenceEmbeddings.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

struct Sample {
    const char *text;
    // No value means that the recognizer must decline to name a language, which differs from
    // naming a wrong one.
    std::optional<QString> language;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Sample;
// without it a failing sample would be printed as raw bytes.
void PrintTo(const Sample &sample, std::ostream *out)
{
    *out << '"' << sample.text << '"';
}

class EmbeddingsLanguageRecognizer : public testing::TestWithParam<Sample> { };

TEST_P(EmbeddingsLanguageRecognizer, NamesOnlyLanguagesItIsSureOf)
{
    EXPECT_EQ(
        Cld2LanguageRecognizer::dominantLanguage(QString::fromUtf8(GetParam().text)), GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(Samples, EmbeddingsLanguageRecognizer,
    testing::Values(Sample { "Das ist ein klarer deutscher Satz \u00fcber die Rechnung vom letzten Monat.",
                        QStringLiteral("de") },
        Sample { "Ceci est une phrase fran\u00e7aise assez longue pour \u00eatre reconnue.",
            QStringLiteral("fr") },
        Sample {
            "Please find attached the invoice for the services provided last month.", QStringLiteral("en") },
        // Codes in current use rather than the detector's own.
        Sample {
            "\u05d6\u05d4 \u05de\u05e9\u05e4\u05d8 \u05d1\u05e2\u05d1\u05e8\u05d9\u05ea "
            "\u05e9\u05e0\u05db\u05ea\u05d1 "
            "\u05db\u05d3\u05d9 \u05dc\u05d1\u05d3\u05d5\u05e7 \u05d0\u05ea \u05d6\u05d9\u05d4\u05d5\u05d9 "
            "\u05d4\u05e9\u05e4\u05d4",
            QStringLiteral("he") },
        Sample {
            "\u8fd9\u662f\u4e00\u4e2a\u7528\u4e2d\u6587\u5199\u7684\u53e5\u5b50\uff0c\u7528\u6765\u6d4b\u8bd5"
            "\u8bed\u8a00\u8bc6\u522b\u529f\u80fd\u3002",
            QStringLiteral("zh-Hans") },
        Sample { "Dette er en norsk setning som skal brukes til \u00e5 teste spr\u00e5kgjenkjenning.",
            QStringLiteral("nb") },
        // Short or wordless texts are not told; the caller falls back.
        Sample { "ok", std::nullopt }, Sample { "hello", std::nullopt }, Sample { "1234 5678", std::nullopt },
        Sample { "", std::nullopt }, Sample { " !? ", std::nullopt }));

TEST(EmbeddingsLanguageRecognizerLimits, ALongTextIsToldFromItsBeginning)
{
    QString text;
    // The loop ends once the text is longer than the limit, so recognition has to work from a part
    // of it.
    while (text.size() <= Cld2LanguageRecognizer::kMaximumSampleLength)
        text += QStringLiteral("Das ist ein klarer deutscher Satz \u00fcber die Rechnung. ");
    EXPECT_EQ(Cld2LanguageRecognizer::dominantLanguage(text), QStringLiteral("de"));
}

TEST(EmbeddingsLanguageRecognizerLimits, ACutNeverSplitsASurrogatePair)
{
    // An emoji straddling the sample's end would make the sample invalid UTF-8 if it were cut in two.
    QString text;
    while (text.size() < Cld2LanguageRecognizer::kMaximumSampleLength - 1)
        text += QStringLiteral("Das ist ein klarer deutscher Satz \u00fcber die Rechnung. ");
    // This leaves exactly one UTF-16 unit free before the limit. The emoji takes two, so its first
    // half is the last unit inside the limit and its second half the first one outside.
    text.truncate(Cld2LanguageRecognizer::kMaximumSampleLength - 1);
    text += QString::fromUcs4(U"\U0001F600 und mehr");
    EXPECT_EQ(Cld2LanguageRecognizer::dominantLanguage(text), QStringLiteral("de"));
}

TEST(EmbeddingsLanguageRecognizerLimits, LoneSurrogatesDoNotStopRecognition)
{
    QString text
        = QStringLiteral("Das ist ein klarer deutscher Satz \u00fcber die Rechnung vom letzten Monat. ");
    // A high surrogate with no low one after it has no valid UTF-8 form. German text stands on
    // both sides of it, so the answer should still be clear.
    text += QChar(0xd800);
    text += QStringLiteral(" Noch ein deutscher Satz.");
    EXPECT_EQ(LinuxSentenceEmbeddings().dominantLanguage(text), QStringLiteral("de"));
}

} // namespace
