#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// Text of the program's freedesktop.org desktop entries (launcher and autostart).
namespace DesktopEntryText {

// The MIME types the launcher entry claims: the deep-link scheme and the images it imports.
QStringList mimeTypes();

// `program` quoted as the Exec key requires: in double quotes, with '"', '`', '$' and '\'
// escaped, and '%' doubled so no field code is read into the path.
QString quotedExec(const QString &program);

// The launcher entry: Exec runs `program` with the opened links and files (%U).
QString launcher(const QString &program);
// The autostart entry: Exec runs `program` without arguments.
QString autostart(const QString &program);

} // namespace DesktopEntryText

} // namespace tessaly
