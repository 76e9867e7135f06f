/*
 * Finds codes, passwords, IBANs, postal addresses, phone numbers, emails and links in a text and
 * returns them as items with a kind, a value and the range they were read from. detectDataItems()
 * runs the whole path: it limits the text, lets each detector read the same view, joins their
 * results, then reconciles codes with phone numbers, drops repeated ids and sorts. The detectors
 * know nothing of each other and may report the same characters twice; the closing steps settle
 * that. Ranges count UTF-16 units from the start of the view passed in.
 */
#include "Intelligence/DetectedDataDetector.h"

#include "Intelligence/IcuRegex.h"
#include "Intelligence/TextDataRecognizer.h"
#include "VisionTypes/UnicodeText.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace tessaly {

namespace {

using Kind = DetectedDataItem::Kind;

// The widest gap between a keyword and a code, in UTF-16 units, measured edge to edge on either
// side: 40 still counts, 41 does not.
constexpr qsizetype keywordReach = 40;

// A null display means "show the value"; an empty string that is not null would be kept as the
// display.
DetectedDataItem item(Kind kind, const QString &value, qsizetype start, qsizetype length, const QString &display = {})
{
    return DetectedDataItem { kind, value, display.isNull() ? value : display, start, length };
}

// The hyphenated form is judged by its shape alone, so 99-99-9999 counts as a date. Eight digits
// are read year first and checked for range: 20240131 is a date, while 31012024 would be the year
// 3101 and can stay a code.
bool looksLikeDate(QStringView line, const QString &digits)
{
    static const IcuRegex hyphenDate(QStringLiteral("^\\d{1,4}-\\d{1,2}-\\d{1,4}$"));
    if (hyphenDate.matchesWhole(line))
        return true;
    if (digits.size() != 8)
        return false;
    const int year = digits.left(4).toInt();
    const int month = digits.mid(4, 2).toInt();
    const int day = digits.mid(6, 2).toInt();
    return year >= 1900 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Catches what looksLikeDate() lets through: "2019-2023" has only one hyphen, and its digits
// 20192023 would need a month 20. Empty pieces are dropped, and spaces around a year are allowed.
bool looksLikeYearRange(QStringView line)
{
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is closed like the others.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == u'-' || line[i] == u'\u2013' || line[i] == u'\u2014') {
            if (i > start)
                pieces << line.mid(start, i - start).toString();
            start = i + 1;
        }
    }
    if (pieces.size() != 2)
        return false;
    for (const QString &piece : pieces) {
        bool ok = false;
        const int year = piece.trimmed().toInt(&ok);
        if (!ok || year < 1900 || year > 2099)
            return false;
    }
    return true;
}

bool isTrimmable(QChar c)
{
    return c.isSpace();
}

// The result is a view into the same characters, not a copy; detectCodeLines() relies on this when
// it subtracts data pointers.
QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text[begin]))
        ++begin;
    while (end > begin && isTrimmable(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// Joins surrogate pairs before the test, so that digits outside the basic plane are judged as
// whole characters. What is kept is copied unchanged, not converted to 0-9, and the size of the
// result counts UTF-16 units.
QString DetectedDataDetector::digits(QStringView text)
{
    QString kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        qsizetype width = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (unicode::hasNumericType(scalar))
            kept += text.mid(i, width);
        // Skips the low surrogate of a pair just handled, which would otherwise be tested again by
        // itself.
        i += width - 1;
    }
    return kept;
}

// Collects the keywords first, then measures each number against them. In "Your code is 482 913"
// the gap after "code" is 4 units, so the item has the value 482913 and a range of 7 units that
// includes the space.
std::vector<DetectedDataItem> DetectedDataDetector::detectCodesNearKeywords(QStringView text)
{
    std::vector<DetectedDataItem> found;
    static const IcuRegex keyword(QStringLiteral(
        "(?i)\\b(one[\\s-]?time(?:\\s+(?:code|password|passcode|pin))?|verification\\s+code|verify(?:\\s+code)?|"
        "security\\s+code|confirmation\\s+code|access\\s+code|login\\s+code|auth(?:entication)?\\s+code|passcode|"
        "otp|2fa|pin|code)\\b"));
    const std::vector<IcuRegex::Match> keywords = keyword.matches(text);
    if (keywords.empty())
        return found;
    // The look-around on both ends keeps pieces of longer words and numbers out. One letter with a
    // hyphen may lead, as in "G-482913"; digits() drops it from the value, but the range includes
    // it.
    static const IcuRegex candidate(
        QStringLiteral("(?<![0-9A-Za-z])(?:[A-Za-z]-)?[0-9](?:[0-9 \\-]{2,9})[0-9](?![0-9A-Za-z])"));
    candidate.forEachMatch(text, [&](const IcuRegex::Match &m) {
        const QString value = digits(text.mid(m.start(), m.length()));
        // The pattern counts spaces and hyphens too, so "1 - 2" matches with only two digits and
        // is dropped here, as are numbers of 9 to 11 digits.
        if (value.size() < 4 || value.size() > 8)
            return true;
        for (const IcuRegex::Match &k : keywords) {
            qsizetype distance = 0;
            if (m.start() >= k.end())
                distance = m.start() - k.end();
            else if (m.end() <= k.start())
                distance = k.start() - m.end();
            // One keyword within reach is enough; without the break, a number near two keywords
            // would be reported twice.
            if (distance <= keywordReach) {
                found.push_back(item(Kind::code, value, m.start(), m.length()));
                break;
            }
        }
        return true;
    });
    return found;
}

// Takes lines that hold nothing but a number. With no keyword to vouch for it, the bar is higher
// than in detectCodesNearKeywords(): 6 digits at least instead of 4, and no dates or year ranges.
std::vector<DetectedDataItem> DetectedDataDetector::detectCodeLines(QStringView text)
{
    std::vector<DetectedDataItem> found;
    static const IcuRegex codeLine(QStringLiteral("^[0-9](?:[0-9 \\-]*[0-9])?$"));
    qsizetype lineStart = 0;
    // The index also takes the value text.size(), so a last line without a line feed is examined
    // as well.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // A CR LF pair is one character that is no line feed: such text stays one line.
        if (i < text.size() && (text[i] != u'\n' || (i > 0 && text[i - 1] == u'\r')))
            continue;
        const QStringView raw = text.mid(lineStart, i - lineStart);
        const qsizetype rawStart = lineStart;
        lineStart = i + 1;
        const QStringView line = trimmed(raw);
        if (line.isEmpty() || !codeLine.matchesWhole(line))
            continue;
        const QString value = digits(line);
        if (value.size() < 6 || value.size() > 8)
            continue;
        if (looksLikeDate(line, value) || looksLikeYearRange(line))
            continue;
        // The pointer difference is the number of characters trimmed in front: a line starting at
        // 10 with two leading spaces gives a start of 12.
        found.push_back(item(Kind::code, value, rawStart + (line.data() - raw.data()), line.size()));
    }
    return found;
}

// A number alone on its line and close to a keyword is found by both detectors and stands twice in
// this result, the keyword find first.
std::vector<DetectedDataItem> DetectedDataDetector::detectVerificationCodes(QStringView text)
{
    std::vector<DetectedDataItem> codes = detectCodesNearKeywords(text);
    std::vector<DetectedDataItem> lines = detectCodeLines(text);
    codes.insert(codes.end(), lines.begin(), lines.end());
    return codes;
}

// Needs a colon or equals sign after the keyword: "password is: abc123" matches, "password is
// abc123" does not.
std::vector<DetectedDataItem> DetectedDataDetector::detectPasswords(QStringView text)
{
    std::vector<DetectedDataItem> found;
    static const IcuRegex password(QStringLiteral(
        "(?i)\\b(?:wi-?fi\\s+)?(?:password|passwd|passphrase|pwd)(?:\\s+is)?\\s*[:=]\\s*(\\S{3,64})"));
    password.forEachMatch(text, [&](const IcuRegex::Match &m) {
        if (m.groups.size() < 2 || m.groups[1].first < 0)
            return true;
        QStringView value = text.mid(m.groups[1].first, m.groups[1].second);
        // The pattern takes everything up to the next space, so a sentence's closing punctuation
        // comes along: "pwd: abc123." gives "abc123", and the range shrinks with it.
        while (!value.isEmpty() && QStringView(u".,;:").contains(value.back()))
            value.chop(1);
        const bool hasLetterOrNumber = std::any_of(value.begin(), value.end(), [](QChar c) { return c.isLetterOrNumber(); });
        // The length is checked again because the pattern counted before the trimming: "ab.."
        // matches with four characters but leaves two. A masked "****" fails for want of a letter
        // or number.
        if (hasLetterOrNumber && unicode::graphemeCount(value) >= 3)
            found.push_back(item(Kind::password, value.toString(), m.groups[1].first, value.size()));
        return true;
    });
    return found;
}

// Total IBAN length by country code, built on the first call and then shared. detectIBANs()
// rejects a country that is not listed, so leaving one out switches its IBANs off.
const QHash<QString, int> &DetectedDataDetector::ibanLengthByCountry()
{
    static const QHash<QString, int> table = [] {
        static const std::pair<const char *, int> entries[] = { { "AD", 24 }, { "AE", 23 }, { "AL", 28 }, { "AT", 20 },
            { "AZ", 28 }, { "BA", 20 }, { "BE", 16 }, { "BG", 22 }, { "BH", 22 }, { "BR", 29 }, { "BY", 28 },
            { "CH", 21 }, { "CR", 22 }, { "CY", 28 }, { "CZ", 24 }, { "DE", 22 }, { "DK", 18 }, { "DO", 28 },
            { "EE", 20 }, { "EG", 29 }, { "ES", 24 }, { "FI", 18 }, { "FO", 18 }, { "FR", 27 }, { "GB", 22 },
            { "GE", 22 }, { "GI", 23 }, { "GL", 18 }, { "GR", 27 }, { "GT", 28 }, { "HR", 21 }, { "HU", 28 },
            { "IE", 22 }, { "IL", 23 }, { "IS", 26 }, { "IT", 27 }, { "JO", 30 }, { "KW", 30 }, { "KZ", 20 },
            { "LB", 28 }, { "LC", 32 }, { "LI", 21 }, { "LT", 20 }, { "LU", 20 }, { "LV", 21 }, { "MC", 27 },
            { "MD", 24 }, { "ME", 22 }, { "MK", 19 }, { "MR", 27 }, { "MT", 31 }, { "MU", 30 }, { "NL", 18 },
            { "NO", 15 }, { "PK", 24 }, { "PL", 28 }, { "PS", 29 }, { "PT", 25 }, { "QA", 29 }, { "RO", 24 },
            { "RS", 22 }, { "SA", 24 }, { "SC", 31 }, { "SE", 24 }, { "SI", 19 }, { "SK", 24 }, { "SM", 27 },
            { "TN", 24 }, { "TR", 26 }, { "UA", 29 }, { "VA", 22 }, { "VG", 24 }, { "XK", 20 } };
        QHash<QString, int> made;
        for (const auto &[country, length] : entries)
            made.insert(QString::fromLatin1(country), length);
        return made;
    }();
    return table;
}

// The standard mod-97 check: the first four characters move to the end, letters become numbers,
// and the whole must leave a remainder of 1. Expects text without spaces, since any character
// other than a digit or A-Z fails it. The country's own length is not checked here but in
// detectIBANs().
bool DetectedDataDetector::isValidIBAN(QStringView iban)
{
    const QString upper = iban.toString().toUpper();
    if (upper.size() < 15 || upper.size() > 34)
        return false;
    const QString moved = upper.mid(4) + upper.left(4);
    int remainder = 0;
    for (QChar c : moved) {
        const int digit = c.digitValue();
        if (digit >= 0 && c.isNumber()) {
            // Reducing after each digit keeps the remainder below 97, so a number of any length
            // fits in an int.
            remainder = (remainder * 10 + digit) % 97;
        } else if (c >= u'A' && c <= u'Z') {
            // A is 65 and becomes 10, Z becomes 35. Each letter goes in as two digits: G is 16,
            // fed as 1 and then 6.
            const int v = c.unicode() - 55;
            remainder = (remainder * 10 + v / 10) % 97;
            remainder = (remainder * 10 + v % 10) % 97;
        } else {
            return false;
        }
    }
    return remainder == 1;
}

std::vector<DetectedDataItem> DetectedDataDetector::detectIBANs(QStringView text)
{
    std::vector<DetectedDataItem> found;
    QSet<QString> seen;
    // May run on into the words after the IBAN, because spaces are allowed between characters; the
    // cut to the country's length below undoes that.
    static const IcuRegex iban(QStringLiteral("(?i)\\b[A-Z]{2}\\d{2}(?:[ ]?[A-Z0-9]){11,30}\\b"));
    iban.forEachMatch(text, [&](const IcuRegex::Match &m) {
        QString compact;
        for (QChar c : text.mid(m.start(), m.length()).toString().toUpper()) {
            if (c.isLetterOrNumber())
                compact += c;
        }
        if (compact.size() < 2)
            return true;
        const int length = ibanLengthByCountry().value(compact.left(2), 0);
        // Too short is final, too long is not: a German IBAN of 22 characters followed by " bitte"
        // arrives here with 27 and is cut back to 22.
        if (length == 0 || compact.size() < length)
            return true;
        compact.truncate(length);
        // Compared in compact form, so the same IBAN written once with spaces and once without is
        // reported only at its first place.
        if (!isValidIBAN(compact) || seen.contains(compact))
            return true;
        seen.insert(compact);
        // The range covers the IBAN itself, grouping spaces included, without a word cut off.
        qsizetype units = 0;
        qsizetype kept = 0;
        const QStringView written = text.mid(m.start(), m.length());
        // Stops right after the last character that belongs to the IBAN, so no trailing space is
        // counted: 22 characters in groups of four cover 27 units.
        while (units < written.size() && kept < length) {
            if (written[units].isLetterOrNumber())
                ++kept;
            ++units;
        }
        found.push_back(item(Kind::iban, compact, m.start(), units));
        return true;
    });
    return found;
}

// Turns the recognizer's matches into items. Values are tidied for use, while the range stays the
// one the recognizer gave, even where the value was trimmed or decoded.
std::vector<DetectedDataItem> DetectedDataDetector::detectDataDetectorItems(QStringView text, const QString &region)
{
    std::vector<DetectedDataItem> found;
    for (const TextDataRecognizer::Match &match : TextDataRecognizer::matches(text, region)) {
        switch (match.type) {
        case TextDataRecognizer::Type::address: {
            QString address = trimmed(text.mid(match.start, match.length)).toString();
            if (address.isEmpty())
                break;
            // Done after trimming, so line breaks at the ends do not turn into stray commas.
            address.replace(u'\n', QStringLiteral(", "));
            found.push_back(item(Kind::address, address, match.start, match.length));
            break;
        }
        case TextDataRecognizer::Type::phoneNumber:
            if (!match.phoneNumber.isEmpty())
                found.push_back(item(Kind::phone, match.phoneNumber, match.start, match.length));
            break;
        case TextDataRecognizer::Type::link: {
            if (match.url.isEmpty())
                break;
            if (match.scheme == u"mailto") {
                const QString bare = QString(match.url).remove(QStringLiteral("mailto:"));
                // Undoes percent encoding, so "%2B" becomes a plus sign. Bytes that are not valid
                // UTF-8 decode to replacement characters, and then the whole URL is kept as the
                // value instead.
                const QByteArray decoded = QByteArray::fromPercentEncoding(bare.toUtf8());
                const QString value = QString::fromUtf8(decoded);
                found.push_back(item(Kind::email, value.contains(QChar::ReplacementCharacter) ? match.url : value,
                    match.start, match.length));
            } else if (match.scheme == u"tel") {
                // Filed as a phone number, not a link, so it takes part in the reconciliation with
                // codes in detectDataItems().
                found.push_back(item(Kind::phone, QString(match.url).remove(QStringLiteral("tel:")), match.start,
                    match.length));
            } else {
                // The display is the host and path without scheme or query, and a bare "/" is left
                // out; without a host the full URL is shown. The value is the full URL either way.
                QString display = match.url;
                if (!match.host.isEmpty()) {
                    display = match.host;
                    if (!match.path.isEmpty() && match.path != u"/")
                        display += match.path;
                }
                found.push_back(item(Kind::link, match.url, match.start, match.length, display));
            }
            break;
        }
        }
    }
    return found;
}

std::vector<DetectedDataItem> DetectedDataDetector::detectDataItems(QStringView text, const QString &region)
{
    if (text.isEmpty())
        return {};
    if (text.size() > maxTextLength) {
        text = text.first(maxTextLength);
        // Never end inside a surrogate pair.
        if (text.back().isHighSurrogate())
            text.chop(1);
    }

    // The order of collecting matters: of items with the same id, the one added first survives
    // below.
    std::vector<DetectedDataItem> all = detectVerificationCodes(text);
    for (auto step : { &DetectedDataDetector::detectPasswords, &DetectedDataDetector::detectIBANs }) {
        std::vector<DetectedDataItem> more = step(text);
        all.insert(all.end(), more.begin(), more.end());
    }
    std::vector<DetectedDataItem> detected = detectDataDetectorItems(text, region);
    all.insert(all.end(), detected.begin(), detected.end());

    // A code that is only a piece of a longer phone number goes; a number found both as a code
    // and as a phone number stays a code.
    QSet<QString> codeValues;
    std::vector<QString> phoneDigits;
    // Needs a pass of its own: codes stand before phone numbers in the list, so the phone numbers
    // must be known before the first code is judged.
    for (const DetectedDataItem &found : all) {
        if (found.kind == Kind::code)
            codeValues.insert(found.value);
        else if (found.kind == Kind::phone)
            phoneDigits.push_back(digits(found.value));
    }
    std::vector<DetectedDataItem> reconciled;
    for (DetectedDataItem &found : all) {
        // The phone number must be strictly longer: code 12345678 goes when a phone number has the
        // digits 4915112345678. At equal length the code stays and the next test removes the phone
        // number.
        if (found.kind == Kind::code
            && std::any_of(phoneDigits.begin(), phoneDigits.end(), [&](const QString &phone) {
                   return phone.size() > found.value.size() && phone.contains(found.value);
               }))
            continue;
        // Compared by digits, so a phone number written 555-0199 gives way to the code 5550199.
        if (found.kind == Kind::phone && codeValues.contains(digits(found.value)))
            continue;
        reconciled.push_back(std::move(found));
    }

    std::vector<DetectedDataItem> unique;
    QSet<QString> ids;
    for (DetectedDataItem &found : reconciled) {
        if (ids.contains(found.id()))
            continue;
        // The id is taken before the move below, which may leave the item empty.
        ids.insert(found.id());
        unique.push_back(std::move(found));
    }

    // Grouped by kind. Mended: codes keep the order in which they appear in the text, so the
    // first code is the one a reader sees first (the one-time code of a message, not an order
    // number that happens to sort first by its digits); the other kinds sort by id.
    std::stable_sort(unique.begin(), unique.end(), [](const DetectedDataItem &a, const DetectedDataItem &b) {
        // Kinds follow the order of their enumerators, so reordering the enum changes the order of
        // the result.
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.kind == Kind::code)
            return a.start < b.start;
        return a.id() < b.id();
    });
    return unique;
}

} // namespace tessaly
