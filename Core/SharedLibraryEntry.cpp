/*
 * Finds one function in a shared library by trying a list of places in order, and tells whether a
 * library is already in the process. The search ends at the first place that yields the symbol;
 * failures are gathered into one log line, written only when every place has failed.
 */
#include "Core/SharedLibraryEntry.h"

#include "Core/InstallLayout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace tessaly::SharedLibraryEntry {

void *load(const char *library, const char *entry, const QString &builtPath, const QLoggingCategory &category)
{
    QStringList candidates { QString::fromLatin1(library) };
    // Beside the program, where an installed program keeps it (<prefix>/lib/tessaly), then
    // where the build made it.
    if (QCoreApplication::instance()) {
        const QString programDirectory = InstallLayout::programDirectory();
        candidates.append(programDirectory + u'/' + QLatin1String(library));
        candidates.append(InstallLayout::privateLibraryDirectory(programDirectory) + u'/' + QLatin1String(library));
    }
    if (!builtPath.isEmpty())
        candidates.append(builtPath);
    QString errors;
    for (const QString &candidate : candidates) {
        // The bare name has no slash, so it skips this test and is left to dlopen's own search; a
        // path with no file is passed over without an error entry.
        if (candidate.contains(u'/') && !QFileInfo::exists(candidate))
            continue;
        // RTLD_NOW makes unresolved symbols fail here, where the next place can still be tried,
        // and RTLD_NODELETE keeps the returned address valid.
        void *handle = dlopen(candidate.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            errors += QString::fromLocal8Bit(dlerror()) + QStringLiteral("; ");
            continue;
        }
        if (void *symbol = dlsym(handle, entry))
            return symbol;
        errors += candidate + QStringLiteral(" has no entry point; ");
    }
    qCCritical(category).noquote() << library << "not loaded:" << errors;
    return nullptr;
}

bool isLoaded(const char *library)
{
    // RTLD_NOLOAD yields a handle only for a resident library, but that handle counts as a
    // reference, hence the dlclose.
    void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace tessaly::SharedLibraryEntry
