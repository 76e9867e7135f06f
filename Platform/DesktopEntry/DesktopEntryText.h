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

// The Icon key of the entries the running program writes: the program's own icon in the icon
// theme once it is installed; run from its build tree (where no theme holds it), the picture
// beside the executable, while the build has drawn it.
QString icon();

// The launcher entry: Exec runs `program` with the opened links and files (%U).
QString launcher(const QString &program, const QString &icon = DesktopEntryText::icon());
// The autostart entry: Exec runs `program` without arguments.
QString autostart(const QString &program, const QString &icon = DesktopEntryText::icon());

} // namespace DesktopEntryText

} // namespace tessaly
