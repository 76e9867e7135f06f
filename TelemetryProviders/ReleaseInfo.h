#pragma once

#include <QString>

namespace tessaly {

// What the providers tell the services about the running program. The identifier is the
// organisation and application name ("halvrn7.Tessaly"); both versions are the application
// version (Linux builds have one number).
struct ReleaseInfo {
    QString identifier;
    QString shortVersion;
    QString buildVersion;

    static ReleaseInfo current();
    // "<identifier>@<short version>+<build version>".
    QString releaseString() const;
};

} // namespace tessaly
