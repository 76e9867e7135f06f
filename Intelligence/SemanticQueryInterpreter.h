#pragma once

#include "Core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessaly {

class LanguageModelGate;
class LanguageModel;

// A spoken or typed search request reduced to content words and one time phrase.
struct SemanticQuery {
    // Up to six lower-case words separated by single spaces; may be empty.
    QString terms;
    // One of the allowed phrases, or "last <n> <unit>s".
    std::optional<QString> datePhrase;

    friend bool operator==(const SemanticQuery &, const SemanticQuery &) = default;
};

// Asks the language model to reduce a search request ("find the screenshot of my flight
// booking from last week") to a few content words and a time phrase from a closed vocabulary,
// and checks the reply so that nothing outside that vocabulary gets through. Without a model,
// or on any failure, there is no interpretation and the keyword search stands.
class SemanticQueryInterpreter {
public:
    static constexpr int termLimit = 6;
    static constexpr int requestLimit = 300;
    static const QStringList &allowedTimePhrases();

    // Absent: no interpretation. Never throws; failures are logged under "intelligence".
    static QCoro::Task<std::optional<SemanticQuery>> interpret(
        QString request, LanguageModel &model, LanguageModelGate &gate, CancellationToken cancellation = {});

    // The prompt for the first 300 characters of the trimmed request.
    static QString prompt(const QString &trimmedRequest);
    // The model's reply checked and cleaned; absent when it does not parse or says nothing.
    static std::optional<SemanticQuery> parseReply(const QString &reply);
    // The terms lower-cased, split at every character that is no letter or number, filler
    // words dropped, at most six kept.
    static QString cleanTerms(const QString &raw);
    // The time phrase normalised, or absent when it is none of the allowed forms.
    static std::optional<QString> normalizedDatePhrase(const QString &raw);
};

} // namespace tessaly
