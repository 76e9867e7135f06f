/*
 * Splits a name at underscores, drops runs of adjacent pieces that are numbers or month words, and
 * joins the rest again. A scan for numeric characters first decides whether to split at all; then
 * each piece is measured, and each run of marked pieces is kept or removed as a whole. For
 * example, "trip_2024_05_photo" becomes "trip_photo", since 2024 and 05 form a run of two.
 */
#include "VisionTypes/GeneratedNameSanitizer.h"

#include "VisionTypes/UnicodeText.h"

#include <QStringList>

#include <vector>

namespace tessaly::GeneratedNameSanitizer {

namespace {

// A user-perceived character is numeric when its first scalar has a numeric type.
bool isNumericCharacter(QStringView character)
{
    return unicode::hasNumericType(unicode::firstScalar(character));
}

bool hasNumericCharacter(QStringView text)
{
    for (QStringView character : unicode::graphemeClusters(text)) {
        if (isNumericCharacter(character))
            return true;
    }
    return false;
}

struct Part {
    QStringView text;
    // Starts true and is cleared by a non-numeric character, so empty text would count as numeric;
    // sanitize skips empty pieces before measuring.
    bool allNumeric = true;
    qsizetype characters = 0;
};

Part measure(QStringView text)
{
    Part part { text };
    for (QStringView character : unicode::graphemeClusters(text)) {
        ++part.characters;
        if (!isNumericCharacter(character))
            part.allNumeric = false;
    }
    return part;
}

// A run of two or more date or time tokens (year-month-day, hours-minutes, month-day)
// goes entirely; a single token goes only when it is a number of three or more
// characters, so "top_10_tips" and "march_madness" keep their words.
bool removesRun(const std::vector<Part> &parts, size_t begin, size_t end)
{
    if (end - begin >= 2)
        return true;
    // The run is a single piece here: "2024" goes, while a lone month word stays because it is not
    // numeric.
    return parts[begin].allNumeric && parts[begin].characters >= 3;
}

} // namespace

const QSet<QString> &monthWords()
{
    static const QSet<QString> words {
        QStringLiteral("january"),
        QStringLiteral("february"),
        QStringLiteral("march"),
        QStringLiteral("april"),
        QStringLiteral("may"),
        QStringLiteral("june"),
        QStringLiteral("july"),
        QStringLiteral("august"),
        QStringLiteral("september"),
        QStringLiteral("october"),
        QStringLiteral("november"),
        QStringLiteral("december"),
        QStringLiteral("jan"),
        QStringLiteral("feb"),
        QStringLiteral("mar"),
        QStringLiteral("apr"),
        QStringLiteral("jun"),
        QStringLiteral("jul"),
        QStringLiteral("aug"),
        QStringLiteral("sep"),
        QStringLiteral("sept"),
        QStringLiteral("oct"),
        QStringLiteral("nov"),
        QStringLiteral("dec"),
    };
    return words;
}

std::optional<QString> sanitize(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    // Month words alone never trigger removal: "march_april" returns here, although the two would
    // form a run below.
    if (!hasNumericCharacter(name))
        return name;

    std::vector<Part> parts;
    // The pieces are views into name, which must stay alive and unchanged while parts is in use.
    // Doubled underscores leave no piece, so "a__12" comes back as "a_12".
    for (QStringView piece : QStringView(name).split(QLatin1Char('_'), Qt::SkipEmptyParts))
        parts.push_back(measure(piece));

    // The month lookup is case-sensitive, so "March" is not marked.
    const auto isMarked
        = [&](const Part &part) { return part.allNumeric || monthWords().contains(part.text.toString()); };

    QStringList kept;
    for (size_t i = 0; i < parts.size();) {
        if (!isMarked(parts[i])) {
            kept.append(parts[i].text.toString());
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < parts.size() && isMarked(parts[end]))
            ++end;
        if (!removesRun(parts, i, end)) {
            for (size_t k = i; k < end; ++k)
                kept.append(parts[k].text.toString());
        }
        i = end;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('_'));
}

} // namespace tessaly::GeneratedNameSanitizer
