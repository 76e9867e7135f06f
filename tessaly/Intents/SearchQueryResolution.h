#pragma once

#include "Intelligence/SearchQueryParser.h"
#include "Intelligence/SemanticQueryInterpreter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessaly {

// How a search request from a script becomes the text and dates the library is searched with:
// the plain parse for short requests, the language model's reading (kept only where it is
// grounded in what was typed) for longer ones.
struct SearchQueryResolution {
    // Asks the language model for a reading of the request; absent: no reading.
    using Interpret = std::function<QCoro::Task<std::optional<SemanticQuery>>(QString)>;

    // Requests of more tokens than this are read by the model.
    static constexpr int plainTokenLimit = 2;
    // A model term shares at least this many leading characters with a typed token to count.
    static constexpr int groundingPrefix = 4;

    // Lower-cased maximal runs of letters and numbers, in order, duplicates kept.
    static QStringList tokenize(const QString &text);
    // The model's term tokens that equal a typed token or share groundingPrefix leading
    // characters with one, joined by single spaces.
    static QString groundedTerms(const QString &terms, const QString &query);
    // The parse the search uses. Without an interpreter (no model) the plain parse.
    static QCoro::Task<ParsedSearch> resolve(
        QString query, QDateTime now, SearchQueryParser::Calendar calendar, Interpret interpret);
};

} // namespace tessaly
