#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tessaly::PhoneNumberLibrary {

// libphonenumber lives behind a shared library of our own (libtessaly_phone_numbers) loaded on
// the first search: loading it at launch initialised its protobuf metadata (libprotobuf with
// it), about 2 MB that a resting program kept resident without reading any text.
//
// The byte spans (start, length) of the valid phone numbers of `utf8` for `region` (two
// letters), trying at most `maxTries` candidates; nullopt when the library cannot be loaded
// (logged once). Safe from any thread.
std::optional<std::vector<std::pair<size_t, size_t>>> find(const QByteArray &utf8, const QString &region, int maxTries);

// Whether the library is loaded into this process.
bool isLoaded();

} // namespace tessaly::PhoneNumberLibrary
