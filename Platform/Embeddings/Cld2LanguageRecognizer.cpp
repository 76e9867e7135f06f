#include "Platform/Embeddings/Cld2LanguageRecognizer.h"

// The detector's public header uses FILE without including its declaration.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

#include <QHash>

namespace tessaly {

namespace {

// The detector keeps a few codes that have since been replaced, and names Chinese and Norwegian
// less precisely than the rest of the system does.
QString modernCode(const QString &code)
{
    static const QHash<QString, QString> replacements {
        { QStringLiteral("iw"), QStringLiteral("he") },
        { QStringLiteral("jw"), QStringLiteral("jv") },
        { QStringLiteral("zh"), QStringLiteral("zh-Hans") },
        { QStringLiteral("no"), QStringLiteral("nb") },
    };
    return replacements.value(code, code);
}

QString sample(const QString &text)
{
    if (text.size() <= Cld2LanguageRecognizer::kMaximumSampleLength)
        return text;
    qsizetype length = Cld2LanguageRecognizer::kMaximumSampleLength;
    // Never split a surrogate pair: the detector refuses the whole text when it is not valid UTF-8.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace

std::optional<QString> Cld2LanguageRecognizer::dominantLanguage(const QString &text)
{
    const QByteArray utf8 = sample(text).toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language language = CLD2::DetectLanguageCheckUTF8(
        utf8.constData(), int(utf8.size()), /*is_plain_text=*/true, &reliable, &validPrefix);
    if (!reliable || language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char *code = CLD2::LanguageCode(language);
    if (code == nullptr || *code == '\0')
        return std::nullopt;
    return modernCode(QString::fromLatin1(code));
}

} // namespace tessaly
