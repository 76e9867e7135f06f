#include "Intelligence/PhoneNumberLibrary.h"

#include "Core/Logging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

#include <string>

TESSALY_LOGGING_CATEGORY(lcPhoneNumberLibrary, "textdata")

namespace tessaly::PhoneNumberLibrary {

namespace {

constexpr char libraryName[] = "libtessaly_phone_numbers.so";
constexpr char entryName[] = "tessalyFindPhoneNumbers";
using FindPhoneNumbers = void (*)(const std::string *, const std::string *, int, std::vector<std::pair<size_t, size_t>> *);

// The entry point, from the library found through the program's run path (the build's library
// folder), beside the program, or where the build left it; null when none loads. Looked up once
// per process; the library is never unloaded.
FindPhoneNumbers entryPoint()
{
    static const FindPhoneNumbers entry = [] {
        QStringList candidates { QString::fromLatin1(libraryName) };
        if (QCoreApplication::instance())
            candidates.append(QCoreApplication::applicationDirPath() + u'/' + QLatin1String(libraryName));
#ifdef TESSALY_PHONE_NUMBERS_LIBRARY
        candidates.append(QStringLiteral(TESSALY_PHONE_NUMBERS_LIBRARY));
#endif
        QString errors;
        for (const QString &candidate : candidates) {
            if (candidate.contains(u'/') && !QFileInfo::exists(candidate))
                continue;
            void *handle = dlopen(candidate.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (!handle) {
                errors += QString::fromLocal8Bit(dlerror()) + QStringLiteral("; ");
                continue;
            }
            if (void *symbol = dlsym(handle, entryName))
                return reinterpret_cast<FindPhoneNumbers>(symbol);
            errors += candidate + QStringLiteral(" has no entry point; ");
        }
        qCCritical(lcPhoneNumberLibrary).noquote() << "phone number library not loaded:" << errors;
        return FindPhoneNumbers(nullptr);
    }();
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
    findNumbers(&text, &regionCode, maxTries, &spans);
    return spans;
}

bool isLoaded()
{
    void *handle = dlopen(libraryName, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace tessaly::PhoneNumberLibrary
