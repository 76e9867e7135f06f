#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace tessaly {

// Finds links, e-mail addresses, phone numbers and postal addresses in recognised text: our
// stand-in for a desktop data detector. Reports each match in text order with its UTF-16 range,
// never two that overlap.
//
// - Links: URLs with a scheme (http, https, ftp, mailto, tel, ...), "www." addresses and bare
//   host names under a common top-level domain, without trailing punctuation or an unbalanced
//   closing bracket. A link without a scheme reads as http.
// - E-mail addresses become "mailto:" links, as a desktop detector reports them.
// - Phone numbers: libphonenumber's matcher (valid numbers only) for the given region; the
//   number is reported as written.
// - Postal addresses: an honest heuristic for the common written forms (a house number, street
//   words and a street suffix, optionally followed by a city, a state and a ZIP code; or a
//   European street name ending in a street word, a house number, a postcode and a town). It
//   misses many real addresses and that is accepted: a missed address costs a shortcut, a
//   false one would offer nonsense.
class TextDataRecognizer {
public:
    enum class Type { link, phoneNumber, address };

    struct Match {
        Type type = Type::link;
        qsizetype start = 0;
        qsizetype length = 0;
        // For a link: the URL's absolute string, its lower-case scheme, host and path.
        QString url;
        QString scheme;
        QString host;
        QString path;
        // For a phone number: the number as written.
        QString phoneNumber;
    };

    // `region`: the two-letter region that numbers without a country code belong to (the
    // user's territory by default; "US" when it has none).
    static std::vector<Match> matches(QStringView text, const QString &region = {});

    static QString defaultRegion();
};

} // namespace tessaly
