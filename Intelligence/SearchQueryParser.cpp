#include "Intelligence/SearchQueryParser.h"

#include "Intelligence/OCRSearchHighlight.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <limits>

namespace tessaly {

namespace {

enum class Unit { day, week, month, year };

// The phrase found by the relative step ("last 3 days") and where it stands in the text.
struct RelativeUnitMatch {
    SearchDateRange dateRange;
    qsizetype start = 0;
    qsizetype length = 0;
};

struct FixedPhrase {
    const char *phrase;
    Unit unit;
    // 0: the interval containing now; 1: the one before it.
    int unitsBack;
};

// In this order: when a query holds more than one, the first in the list wins.
constexpr std::array<FixedPhrase, 11> kFixedPhrases { {
    { "this week", Unit::week, 0 },
    { "last week", Unit::week, 1 },
    { "past week", Unit::week, 1 },
    { "this month", Unit::month, 0 },
    { "last month", Unit::month, 1 },
    { "past month", Unit::month, 1 },
    { "this year", Unit::year, 0 },
    { "last year", Unit::year, 1 },
    { "past year", Unit::year, 1 },
    { "yesterday", Unit::day, 1 },
    { "today", Unit::day, 0 },
} };

const QHash<QString, qint64> &numberWords()
{
    static const QHash<QString, qint64> words {
        { QStringLiteral("one"), 1 },
        { QStringLiteral("two"), 2 },
        { QStringLiteral("three"), 3 },
        { QStringLiteral("four"), 4 },
        { QStringLiteral("five"), 5 },
        { QStringLiteral("six"), 6 },
        { QStringLiteral("seven"), 7 },
        { QStringLiteral("eight"), 8 },
        { QStringLiteral("nine"), 9 },
        { QStringLiteral("ten"), 10 },
        { QStringLiteral("eleven"), 11 },
        { QStringLiteral("twelve"), 12 },
    };
    return words;
}

// \w, \s and \b follow Unicode, not ASCII: "last weekénd" is one word, as users read it.
QRegularExpression unicodeExpression(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

QString normalisedWhitespace(const QString &text)
{
    QStringList pieces;
    for (const QStringView piece : OCRSearchHighlight::splitAtWhitespace(text))
        pieces.append(piece.toString());
    return pieces.join(QLatin1Char(' '));
}

// now moved by amount units, keeping the wall-clock time of day; absent when out of range.
std::optional<QDateTime> moved(
    const QDateTime &now, Unit unit, qint64 amount, const SearchQueryParser::Calendar &calendar)
{
    const QDateTime local = now.toTimeZone(calendar.timeZone);
    constexpr qint64 intMin = std::numeric_limits<int>::min();
    constexpr qint64 intMax = std::numeric_limits<int>::max();
    QDateTime result;
    switch (unit) {
    case Unit::day:
        result = local.addDays(amount);
        break;
    case Unit::week: {
        qint64 days = 0;
        if (__builtin_mul_overflow(amount, qint64(7), &days))
            return std::nullopt;
        result = local.addDays(days);
        break;
    }
    case Unit::month:
        if (amount < intMin || amount > intMax)
            return std::nullopt;
        result = local.addMonths(int(amount));
        break;
    case Unit::year:
        if (amount < intMin || amount > intMax)
            return std::nullopt;
        result = local.addYears(int(amount));
        break;
    }
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// The calendar's day, week, month or year that contains the date.
std::optional<SearchDateRange> interval(
    Unit unit, const QDateTime &date, const SearchQueryParser::Calendar &calendar)
{
    if (!date.isValid())
        return std::nullopt;
    const QDate day = date.toTimeZone(calendar.timeZone).date();
    QDate first;
    QDate next;
    switch (unit) {
    case Unit::day:
        first = day;
        next = day.addDays(1);
        break;
    case Unit::week:
        first = day.addDays(-((day.dayOfWeek() - int(calendar.firstDayOfWeek) + 7) % 7));
        next = first.addDays(7);
        break;
    case Unit::month:
        first = QDate(day.year(), day.month(), 1);
        next = first.addMonths(1);
        break;
    case Unit::year:
        first = QDate(day.year(), 1, 1);
        next = first.addYears(1);
        break;
    }
    if (!first.isValid() || !next.isValid())
        return std::nullopt;
    const QDateTime start = first.startOfDay(calendar.timeZone);
    const QDateTime end = next.startOfDay(calendar.timeZone);
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    return SearchDateRange { start.toUTC(), end.toUTC() };
}

// A count of units: ASCII digits without overflow, or one of the number words.
std::optional<qint64> count(const QString &word)
{
    bool allDigits = !word.isEmpty();
    qint64 value = 0;
    for (const QChar c : word) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            allDigits = false;
            break;
        }
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_add_overflow(value, qint64(c.unicode() - '0'), &value))
            return std::nullopt;
    }
    if (allDigits)
        return value;
    const auto found = numberWords().constFind(word);
    if (found == numberWords().constEnd())
        return std::nullopt;
    return *found;
}

std::optional<Unit> unitNamed(QStringView name)
{
    if (name == u"day")
        return Unit::day;
    if (name == u"week")
        return Unit::week;
    if (name == u"month")
        return Unit::month;
    if (name == u"year")
        return Unit::year;
    return std::nullopt;
}

// "last 3 days", "past two weeks": the count most recent units including the current one, up
// to the end of the current unit. Only the first such phrase in the text is considered.
std::optional<RelativeUnitMatch> relativeMatch(
    const QString &text, const QDateTime &now, const SearchQueryParser::Calendar &calendar)
{
    const QRegularExpression expression
        = unicodeExpression(QStringLiteral(R"(\b(?:last|past)\s+(\w+)\s+(day|week|month|year)s?\b)"));
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || match.lastCapturedIndex() < 2)
        return std::nullopt;
    const std::optional<qint64> units = count(match.captured(1));
    const std::optional<Unit> unit = unitNamed(match.capturedView(2));
    if (!units || *units < 1 || !unit)
        return std::nullopt;
    const std::optional<SearchDateRange> current = interval(*unit, now, calendar);
    if (!current)
        return std::nullopt;
    const QDateTime anchor = moved(now, *unit, 1 - *units, calendar).value_or(now);
    const std::optional<SearchDateRange> first = interval(*unit, anchor, calendar);
    if (!first)
        return std::nullopt;
    return RelativeUnitMatch { { first->start, current->end }, match.capturedStart(0),
        match.capturedLength(0) };
}

std::optional<SearchDateRange> fixedRange(
    const FixedPhrase &phrase, const QDateTime &now, const SearchQueryParser::Calendar &calendar)
{
    const QDateTime date
        = phrase.unitsBack == 0 ? now : moved(now, phrase.unit, -phrase.unitsBack, calendar).value_or(now);
    return interval(phrase.unit, date, calendar);
}

} // namespace

SearchQueryParser::Calendar SearchQueryParser::Calendar::current()
{
    return Calendar { QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek() };
}

ParsedSearch SearchQueryParser::parse(const QString &query, const QDateTime &now, const Calendar &calendar)
{
    // QString::toLower follows Unicode alone, never the locale, so "I" stays "i" in every locale.
    QString text = query.toLower();

    if (const std::optional<RelativeUnitMatch> relative = relativeMatch(text, now, calendar)) {
        text.remove(relative->start, relative->length);
        return ParsedSearch { normalisedWhitespace(text), relative->dateRange };
    }

    for (const FixedPhrase &phrase : kFixedPhrases) {
        // The optional tail takes a possessive along: "last week's", "today’s".
        const QRegularExpression expression = unicodeExpression(QStringLiteral("\\b")
            + QRegularExpression::escape(QLatin1String(phrase.phrase))
            + QStringLiteral("(?:['\u2019]s)?\\b"));
        if (!expression.isValid())
            continue;
        const QRegularExpressionMatch match = expression.match(text);
        if (!match.hasMatch())
            continue;
        const std::optional<SearchDateRange> range = fixedRange(phrase, now, calendar);
        if (!range)
            continue;
        text.remove(match.capturedStart(0), match.capturedLength(0));
        return ParsedSearch { normalisedWhitespace(text), range };
    }
    return ParsedSearch { normalisedWhitespace(text), std::nullopt };
}

} // namespace tessaly
