/*
 * Finds links, e-mail addresses, phone numbers and postal addresses in a text and returns them in
 * text order without overlaps. `matches` runs four independent searches over the whole text into
 * one list, then sorts it and drops whatever overlaps an earlier match, so no search has to know
 * about the others. Three of them are ICU patterns; phone numbers come from libphonenumber, which
 * reads UTF-8, so its byte offsets are converted back. Positions in the result are UTF-16 units of
 * the text passed in.
 */
#include "Intelligence/TextDataRecognizer.h"

#include "Intelligence/IcuRegex.h"
#include "Intelligence/PhoneNumberLibrary.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace tessaly {

namespace {

// How many candidate numbers libphonenumber may try per text, so that a wall of digits cannot
// keep it busy.
constexpr int phoneMaxTries = 200;

// Three forms in turn: a known scheme, a www host, and a bare domain with one of the listed
// endings. The bare form may not start after an at sign, dot, hyphen or word character, which
// keeps it from beginning inside an e-mail address. The lookahead after the ending stops
// .community from being read as .com.
const QString &linkPattern()
{
    static const QString pattern = QStringLiteral(
        "(?i)(?:\\b(?:https?|ftp|sftp|file|ssh|smb|tel|sms|mailto):(?://)?[^\\s<>\"]+"
        "|\\bwww\\.[a-z0-9-]+(?:\\.[a-z0-9-]+)+(?:[/?#][^\\s<>\"]*)?"
        "|(?<![@.\\w-])[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)*"
        "\\.(?:com|org|net|edu|gov|io|dev|app|ai|co|me|info|biz|de|uk|fr|nl|ch|at|it|es|eu|us|ca|au|jp|ly|gl|tv)"
        "(?![\\w-])(?:[/?#][^\\s<>\"]*)?)");
    return pattern;
}

// The lookbehind makes a match start at the beginning of the local part, not in its middle. The
// last label must be letters, so a full stop ending the sentence stays outside.
const QString &emailPattern()
{
    static const QString pattern
        = QStringLiteral("(?i)(?<![\\w.%+-])[a-z0-9](?:[a-z0-9._%+-]{0,63})@[a-z0-9-]+(?:\\.[a-z0-9-]+)*\\.[a-z]{2,24}\\b");
    return pattern;
}

// The first form puts the house number before an English street word, with unit, city, state and
// ZIP optional. The second puts the street first and requires house number, postal code and town.
// Unlike the other two patterns this one respects case, because the capitals are what separates "5
// minutes drive" from a street.
const QString &addressPattern()
{
    static const QString pattern = QStringLiteral(
        "\\b\\d{1,6}(?:[ \\t]+[A-Z][\\w'.-]*){1,4}[ \\t]+"
        "(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Way|Place|Pl|Square|Sq|"
        "Terrace|Parkway|Pkwy|Highway|Hwy|Circle|Cir)\\b\\.?"
        "(?:,?[ \\t]+(?:Apt|Suite|Unit|Ste|#)\\.?[ \\t]*\\w{1,6})?"
        "(?:,?\\s*[A-Z][A-Za-z .'-]{1,40},[ \\t]*[A-Z]{2}[ \\t]+\\d{5}(?:-\\d{4})?)?"
        "|\\b[A-Z\\p{Lu}][\\p{L}.-]{1,40}(?:stra\\u00DFe|strasse|str\\.|weg|gasse|platz|allee|ring|laan|straat|gade|vej)"
        "[ \\t]+\\d{1,4}[a-z]?,?\\s+\\d{4,5}[ \\t]+\\p{Lu}[\\p{L}-]{1,40}");
    return pattern;
}

// A link's text without what a sentence adds after it: trailing punctuation, and a closing
// bracket that has no opening one inside the link.
qsizetype trimmedLinkLength(QStringView link)
{
    qsizetype length = link.size();
    // Loops because punctuation and brackets can alternate, as in ")." at the end of a sentence.
    // The result is 0 if nothing remains.
    while (length > 0) {
        const QChar last = link[length - 1];
        if (QStringView(u".,;:!?'\"").contains(last)) {
            --length;
            continue;
        }
        if (last == u')' || last == u']') {
            const QChar open = last == u')' ? u'(' : u'[';
            // Counted on the shortened text, since each removal changes the balance: a link ending
            // in "a_(b))" loses one bracket and keeps "a_(b)".
            const QStringView body = link.first(length);
            if (body.count(open) < body.count(last)) {
                --length;
                continue;
            }
        }
        break;
    }
    return length;
}

TextDataRecognizer::Match linkMatch(QStringView text, qsizetype start, qsizetype length)
{
    TextDataRecognizer::Match match;
    match.type = TextDataRecognizer::Type::link;
    match.start = start;
    match.length = length;
    const QString written = text.mid(start, length).toString();
    const qsizetype colon = written.indexOf(u':');
    // A colon marks a scheme only if no dot comes before it, so a colon in the path of a bare
    // domain does not count. It must also be followed by two slashes or belong to one of the three
    // schemes written without them.
    const bool hasScheme = colon > 0 && !written.left(colon).contains(u'.')
        && (written.mid(colon + 1).startsWith(QStringLiteral("//")) || written.left(colon).compare(QStringLiteral("tel"), Qt::CaseInsensitive) == 0
            || written.left(colon).compare(QStringLiteral("mailto"), Qt::CaseInsensitive) == 0
            || written.left(colon).compare(QStringLiteral("sms"), Qt::CaseInsensitive) == 0);
    // Without a scheme QUrl would read a bare domain as a path and report no host. The match's
    // start and length still describe the text as written, so the URL can be longer than its span.
    match.url = hasScheme ? written : QStringLiteral("http://") + written;
    const QUrl url(match.url, QUrl::TolerantMode);
    match.scheme = url.scheme().toLower();
    match.host = url.host();
    match.path = url.path();
    return match;
}

// The text libphonenumber reads: runs of more ASCII digits than any phone number has become
// spaces (same length, same offsets), so that a wall of digits costs a scan, not a search.
QByteArray phoneSearchText(QStringView text)
{
    constexpr qsizetype longestNumber = 17;
    QByteArray utf8 = text.toUtf8();
    qsizetype runStart = -1;
    // Runs one step past the end so that a digit run closing the text is finished too.
    for (qsizetype i = 0; i <= utf8.size(); ++i) {
        // Bytes of multi-byte characters lie outside the ASCII range and never pass for digits.
        const bool digit = i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9';
        if (digit && runStart < 0)
            runStart = i;
        if (!digit && runStart >= 0) {
            // A run of 17 digits stays and one of 18 is blanked.
            if (i - runStart > longestNumber)
                std::fill(utf8.begin() + runStart, utf8.begin() + i, ' ');
            runStart = -1;
        }
    }
    return utf8;
}

std::vector<TextDataRecognizer::Match> phoneMatches(QStringView text, const QString &region)
{
    std::vector<TextDataRecognizer::Match> found;
    const QByteArray utf8 = phoneSearchText(text);
    const std::optional<std::vector<std::pair<size_t, size_t>>> spans
        = PhoneNumberLibrary::find(utf8, region, phoneMaxTries);
    // No result from the library means no phone matches; the other searches are not affected.
    if (!spans)
        return found;
    // UTF-8 byte offsets back to UTF-16: a character that could not be encoded became one U+FFFD,
    // one unit long like the lone surrogate it replaced.
    qsizetype byteAt = 0;
    qsizetype unitAt = 0;
    // Decodes only the stretch since the previous call, so the text is converted once overall, but
    // offsets must never decrease. After "Tür " a number starts at byte 5 and unit 4, because the
    // umlaut takes two bytes and one unit.
    auto unitOffset = [&](qsizetype bytes) {
        unitAt += QString::fromUtf8(utf8.constData() + byteAt, bytes - byteAt).size();
        byteAt = bytes;
        return unitAt;
    };
    for (const auto &[start, length] : *spans) {
        const qsizetype startByte = qsizetype(start);
        const qsizetype endByte = startByte + qsizetype(length);
        // A span that starts before the current position or ends past the text cannot be
        // converted, so the loop stops and keeps what it has.
        if (startByte < byteAt || endByte > utf8.size())
            break;
        TextDataRecognizer::Match match;
        match.type = TextDataRecognizer::Type::phoneNumber;
        // The start has to be converted before the end, as each call moves the shared position
        // forward.
        match.start = unitOffset(startByte);
        match.length = unitOffset(endByte) - match.start;
        match.phoneNumber = text.mid(match.start, match.length).toString();
        found.push_back(std::move(match));
    }
    return found;
}

} // namespace

QString TextDataRecognizer::defaultRegion()
{
    const QString name = QLocale::system().name(); // "de_DE"
    const qsizetype underscore = name.indexOf(u'_');
    // A name without a region part, such as "C", falls back to US.
    if (underscore > 0 && name.size() >= underscore + 3)
        return name.mid(underscore + 1, 2).toUpper();
    return QStringLiteral("US");
}

std::vector<TextDataRecognizer::Match> TextDataRecognizer::matches(QStringView text, const QString &region)
{
    std::vector<Match> found;
    if (text.isEmpty())
        return found;

    // The returned reference points into `found` and is valid only until the next match is added,
    // so callers fill in the rest at once.
    auto add = [&](Type type, const IcuRegex::Match &m) -> Match & {
        Match match;
        match.type = type;
        match.start = m.start();
        match.length = m.length();
        found.push_back(std::move(match));
        return found.back();
    };

    // Static, so the pattern is built on the first call and reused by later ones.
    static const IcuRegex email(emailPattern());
    email.forEachMatch(text, [&](const IcuRegex::Match &m) {
        Match &match = add(Type::link, m);
        match.url = QStringLiteral("mailto:") + text.mid(m.start(), m.length()).toString();
        match.scheme = QStringLiteral("mailto");
        return true;
    });

    static const IcuRegex link(linkPattern());
    link.forEachMatch(text, [&](const IcuRegex::Match &m) {
        // The trimmed length replaces that of the pattern match, so the span reported leaves out
        // the sentence's punctuation as well.
        const qsizetype length = trimmedLinkLength(text.mid(m.start(), m.length()));
        if (length > 0)
            found.push_back(linkMatch(text, m.start(), length));
        return true;
    });

    for (Match &match : phoneMatches(text, region.isEmpty() ? defaultRegion() : region))
        found.push_back(std::move(match));

    static const IcuRegex address(addressPattern());
    address.forEachMatch(text, [&](const IcuRegex::Match &m) {
        add(Type::address, m);
        return true;
    });

    // Text order; of overlapping matches the one that starts first (then the longer) stays, so an
    // e-mail address is not also a link to its domain, nor a number inside a link a phone.
    std::stable_sort(found.begin(), found.end(), [](const Match &a, const Match &b) {
        // Matches equal in start and length keep the order of the searches, as the sort is stable:
        // e-mail, link, phone, address.
        return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    std::vector<Match> kept;
    qsizetype end = 0;
    for (Match &match : found) {
        // `end` is the first unit after the last match kept. Of 5 to 20, 8 to 20 and 20 to 30, the
        // second is dropped and the third, which only touches the first, stays. A dropped match
        // does not move `end`.
        if (match.start < end)
            continue;
        end = match.start + match.length;
        kept.push_back(std::move(match));
    }
    return kept;
}

} // namespace tessaly
