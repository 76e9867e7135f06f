#pragma once

#include "Intelligence/DetectedDataItem.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

namespace tessaly {

// Finds actionable data in the recognised text of one screenshot: verification codes,
// passwords, IBANs, links, e-mail addresses, phone numbers and postal addresses. Pure: keeps
// no state, reads no files, logs nothing (codes, passwords and IBANs must never reach a log).
//
// Recognised text is outside input: only its first `maxTextLength` UTF-16 units are read, and
// every regular expression runs under ICU's time and stack limits, so no text (a wall of
// digits, a line of 100,000 characters, broken surrogates) keeps the indexer waiting.
class DetectedDataDetector {
public:
    static constexpr qsizetype maxTextLength = 100000;

    // The items of the text: grouped by kind in declaration order, without two items of one
    // `id`. Codes stay in the order they appear in the text; the other kinds are sorted by id.
    static std::vector<DetectedDataItem> detectDataItems(QStringView text, const QString &region = {});

    // The steps, in the order detectDataItems runs them.
    static std::vector<DetectedDataItem> detectVerificationCodes(QStringView text);
    static std::vector<DetectedDataItem> detectCodesNearKeywords(QStringView text);
    static std::vector<DetectedDataItem> detectCodeLines(QStringView text);
    static std::vector<DetectedDataItem> detectPasswords(QStringView text);
    static std::vector<DetectedDataItem> detectIBANs(QStringView text);
    static std::vector<DetectedDataItem> detectDataDetectorItems(QStringView text, const QString &region = {});

    // ISO 13616 check digits (ISO 7064 modulo 97-10).
    static bool isValidIBAN(QStringView iban);
    // The length of each country's IBAN (73 countries).
    static const QHash<QString, int> &ibanLengthByCountry();
    // The number characters of the text (decimal digits of every script).
    static QString digits(QStringView text);
};

} // namespace tessaly
