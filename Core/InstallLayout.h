#pragma once

#include <QString>

namespace tessaly {

// Where the running program finds its own files. From its build tree they lie beside the
// executable (data/, and the private libraries where they were built); once installed, they lie
// below its prefix, found from the executable's folder (<prefix>/bin): <prefix>/share/tessaly
// and <prefix>/lib/tessaly. Nothing here names a fixed prefix, so a staged install finds its own.
namespace InstallLayout {

// The launcher entry of an installed program (in <prefix>/share/applications), and the icon
// name it and the windows carry; the D-Bus service of the program owns a name of its own.
inline constexpr auto applicationId = "com.halvrn7.Tessaly";

// The folder of the data the program reads at run time: data/ beside the executable in the
// build tree, else <prefix>/share/tessaly; empty when neither exists.
QString dataDirectory(const QString &programDirectory);
// `name` in that folder; empty when it is not there.
QString dataFile(const QString &name, const QString &programDirectory);
// <prefix>/lib/tessaly, where an installed program keeps the libraries it loads on demand.
QString privateLibraryDirectory(const QString &programDirectory);
// Whether the program in `programDirectory` is an installed one: its launcher entry lies in
// <prefix>/share/applications.
bool isInstalled(const QString &programDirectory);

// The same for the running program (QCoreApplication::applicationDirPath(); empty without an
// application object).
QString programDirectory();
QString dataFile(const QString &name);
bool isInstalled();

} // namespace InstallLayout

} // namespace tessaly
