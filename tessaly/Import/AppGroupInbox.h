#pragma once

#include "tessaly/Store/LibraryWipeServices.h"

#include <QString>

#include <optional>

namespace tessaly {

// The shared inbox: a folder of the app group's container (AppGroup) where the program's
// companions (a share helper, a widget) leave files for the library.
//
// The wipe of all data empties it (purge()); nothing else removes files from it.
class AppGroupInbox : public LibraryWipeServices::SharedInbox {
public:
    static constexpr auto inboxFolderName = "Inbox";

    // The group's container; empty: AppGroup::containerURL().
    explicit AppGroupInbox(QString containerRoot = {});

    // "<container>/Inbox", made (0700, with the container) when missing; none when the container
    // cannot be made or is no private folder of this user. A failure to make the inbox itself
    // is ignored.
    std::optional<QString> sharedInboxURL() const;
    // Removes the inbox's visible direct entries one by one in listing order (a folder with what
    // it holds, a link as the link); hidden entries stay. Throws std::runtime_error naming the
    // first entry that could not be removed, or the listing failure; the rest stay. No inbox:
    // nothing to do.
    void purge() override;

private:
    QString m_containerRoot;
};

} // namespace tessaly
