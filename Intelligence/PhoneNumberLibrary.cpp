/*
 * Looks up the phone number search in a separately loaded library on first use and passes texts to
 * it. Strings and vectors cross that boundary as C++ objects, so both sides must be built with
 * compatible standard libraries.
 */
#include "Intelligence/PhoneNumberLibrary.h"

#include "Core/Logging.h"
#include "Core/SharedLibraryEntry.h"

#include <string>

TESSALY_LOGGING_CATEGORY(lcPhoneNumberLibrary, "textdata")

namespace tessaly::PhoneNumberLibrary {

namespace {

constexpr char libraryName[] = "libtessaly_phone_numbers.so";
// Has to equal the extern "C" name in PhoneNumberLibraryEntry.cpp, and the pointer type below has
// to match its parameters, as the cast checks neither.
constexpr char entryName[] = "tessalyFindPhoneNumbers";
using FindPhoneNumbers = void (*)(const std::string *, const std::string *, int, std::vector<std::pair<size_t, size_t>> *);

#ifndef TESSALY_PHONE_NUMBERS_LIBRARY
#define TESSALY_PHONE_NUMBERS_LIBRARY ""
#endif

// The entry point, looked up once per process; null when the library does not load.
FindPhoneNumbers entryPoint()
{
    // A failed lookup is remembered too, so it is not repeated within the process.
    static const auto entry = reinterpret_cast<FindPhoneNumbers>(SharedLibraryEntry::load(
        libraryName, entryName, QStringLiteral(TESSALY_PHONE_NUMBERS_LIBRARY), lcPhoneNumberLibrary()));
    return entry;
}

} // namespace

std::optional<std::vector<std::pair<size_t, size_t>>> find(const QByteArray &utf8, const QString &region, int maxTries)
{
    const FindPhoneNumbers findNumbers = entryPoint();
    if (!findNumbers)
        return std::nullopt;
    const std::string text(utf8.constData(), size_t(utf8.size()));
    const std::string regionCode = region.toStdString();
    std::vector<std::pair<size_t, size_t>> spans;
    // The spans count bytes of the UTF-8 text, not QString units.
    findNumbers(&text, &regionCode, maxTries, &spans);
    return spans;
}

bool isLoaded()
{
    // Does not go through entryPoint(), so asking does not start the lookup.
    return SharedLibraryEntry::isLoaded(libraryName);
}

} // namespace tessaly::PhoneNumberLibrary
