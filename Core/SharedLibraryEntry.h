#pragma once

#include <QLoggingCategory>
#include <QString>

namespace tessaly::SharedLibraryEntry {

// The entry point `entry` of our shared library `library` (a file name), loaded on the first call
// for it and never unloaded: found through the program's run path, beside the program, or at
// `builtPath`, where the build left it (may be empty). Null when none loads, which is logged to
// `category` with the reason for each place tried.
void *load(const char *library, const char *entry, const QString &builtPath, const QLoggingCategory &category);

// Whether `library` is loaded in this process (without loading it).
bool isLoaded(const char *library);

} // namespace tessaly::SharedLibraryEntry
