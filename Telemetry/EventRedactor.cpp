/*
 * Strips personal data from text by running regular expressions one after another, each on the
 * result of the previous one, and shortens what is left at the end. The map overload first decides
 * by a normalised form of the key whether a property may stay, then sends its value through the
 * text overload. The patterns are function-local statics, compiled on first use and shared by
 * later calls.
 */
#include "Telemetry/EventRedactor.h"

#include <QDir>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <array>

namespace tessaly {

namespace {

const QRegularExpression &homePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("/(Users|home)/[^/\\s]+"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &devicePathPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:/private)?/var/(?:mobile|containers|folders)/[^\\s]*"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &emailPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    return pattern;
}

// The user's real home folder may live outside /home (say /srv/alice or /root): its path
// is replaced as a whole, so the account name never leaves even then.
QString withoutHomeFolder(QString text)
{
    // The home folder is read once per process. An empty pattern means no extra replacement: for
    // "/" it would hit the start of nearly every path, and below /home/ homePattern() does the
    // work.
    static const QRegularExpression pattern = [] {
        const QString home = QDir::cleanPath(QDir::homePath());
        if (home.size() <= 1 || home.startsWith(QLatin1String("/home/")))
            return QRegularExpression();
        // The lookahead demands a whole path component, so home "/srv/al" leaves "/srv/alice"
        // alone.
        return QRegularExpression(QRegularExpression::escape(home) + QStringLiteral("(?=/|\\s|$)"),
            QRegularExpression::UseUnicodePropertiesOption);
    }();
    if (!pattern.pattern().isEmpty())
        text.replace(pattern, QStringLiteral("/home/[redacted]"));
    return text;
}

// Counts grapheme boundaries, so a cut never splits a surrogate pair or combined character. With
// maxLength 3, "abc" returns whole, while "abcd" notes cut 3 and returns "abc…" at the fourth
// boundary. With 0, cut stays -1 and only "…" remains.
QString truncated(const QString &text, int maxLength)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype cut = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == maxLength)
            cut = graphemes.position();
        if (count > maxLength)
            return text.left(std::max<qsizetype>(cut, 0)) + QChar(0x2026);
    }
    return text;
}

QString normalizedName(const QString &key)
{
    QString name = key.toLower();
    name.remove(QLatin1Char('_'));
    name.remove(QLatin1Char('-'));
    return name;
}

bool carriesContent(const QString &normalized)
{
    // Compared with normalised names, so fragments must be lower case without "_" or "-":
    // "OCR_Text" arrives as "ocrtext" and matches "ocr".
    static const std::array fragments { "ocr", "recognizedtext", "tags", "annotation", "imagedata",
        "thumbnail", "screenshot", "pixel" };
    for (const char *fragment : fragments) {
        if (normalized.contains(QLatin1String(fragment)))
            return true;
    }
    return false;
}

} // namespace

QString EventRedactor::redact(const QString &text, int maxLength)
{
    QString result = withoutHomeFolder(text);
    result.replace(homePattern(), QStringLiteral("/\\1/[redacted]"));
    result.replace(devicePathPattern(), QStringLiteral("/var/[redacted]"));
    result.replace(emailPattern(), QStringLiteral("[email-redacted]"));
    // Shortening comes last: an address cut in half beforehand would no longer match its pattern.
    return truncated(result, std::max(maxLength, 0));
}

QMap<QString, QString> EventRedactor::redact(const QMap<QString, QString> &properties)
{
    QMap<QString, QString> result;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString name = normalizedName(it.key());
        // "hasannotations" contains "annotation" and needs this exemption to be kept.
        if (name != QLatin1String("hasannotations") && carriesContent(name))
            continue;
        const bool longValue
            = name == QLatin1String("crashstackjson") || name == QLatin1String("hangstackjson");
        result.insert(it.key(), redact(it.value(), longValue ? 8000 : defaultMaxLength));
    }
    return result;
}

} // namespace tessaly
