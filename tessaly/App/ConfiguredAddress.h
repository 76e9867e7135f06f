#pragma once

#include <QUrl>

class QSettings;

namespace tessaly {

// A web address the user may set in the settings file (help, privacy policy, website), read
// with its built-in default: the stored value counts only when it is text naming an absolute
// http or https address with a host (or, where allowed, an absolute file address); anything
// else is logged and the default is used.
struct ConfiguredAddress {
    enum class Files { refused, allowed };
    static QUrl read(
        const QSettings &defaults, const char *key, const char *fallback, Files files = Files::refused);
};

} // namespace tessaly
