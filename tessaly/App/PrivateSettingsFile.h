#pragma once

#include <QString>

namespace tessaly {

// The user's settings file holds screenshot paths, the last search text and the model server's
// address, so it is private to the user like the library.
class PrivateSettingsFile {
public:
    PrivateSettingsFile() = delete;

    // Makes the file at `fileName` private before anything is written to it: created 0600 when
    // missing (its folder 0700), tightened when others may read it. QSettings keeps the mode
    // when it rewrites the file.
    static void restrictToOwner(const QString &fileName);
};

} // namespace tessaly
