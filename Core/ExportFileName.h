#pragma once

#include <QString>

namespace tessaly {

// A screenshot's name made safe as the name of a file we write for other programs (clipboard,
// drag and share copies): names can come from sync, shares or the language model, so "/", "\",
// NUL and other control characters, and the characters other file systems refuse (":*?\"<>|%"),
// become "_", leading dots and surrounding spaces go, and the
// name is cut to 200 bytes of UTF-8 at a character boundary. When nothing is left, `fallback`
// (the dated title) is used, made safe the same way.
QString exportFileName(const QString &name, const QString &fallback);
// The same cleaning without a fallback: empty when nothing is left.
QString safeFileName(const QString &name);

} // namespace tessaly
