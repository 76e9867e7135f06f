#pragma once

#include <QString>

#include <optional>

namespace tessaly {

class Screenshot;

// The picture a notice shows of its screenshot: a private copy of the screenshot's thumbnail,
// so that the notification service never holds the library's own file. A screenshot with
// redactions never gets one (what lies under a redaction must not show in a notice), nor does a
// private one (the library shows it only in its private view). The copy
// goes into the user's private temporary folder with mode 0600; whoever posts the notice
// removes it when the notice closes (remove()).
class NotificationThumbnailAttachment {
public:
    static constexpr const char *folderName = "TessalyNotificationImages";

    // The copy's path, or none: no screenshot, redactions, a private screenshot, no thumbnail
    // path, a missing file, a failed copy. Only "thumbnailPath" is looked at when it is set; "hiThumbPath" only when it
    // is not. Never fails otherwise; runs on the caller's thread and touches the disk.
    static std::optional<QString> make(const std::optional<Screenshot> &screenshot);
    // Removes a copy made by make(); nothing for any other path.
    static void remove(const QString &copy);
    // Removes the copies a previous run left behind (one that crashed before its notices closed).
    // Call at launch, once this is the only running copy and before any notice is posted: only
    // files of this user named like make() names them, directly inside the copies' folder, are
    // removed; anything else there (other names, folders, symlinks) is left alone. Returns how
    // many were removed, or -1 when the folder could not be read. Touches the disk.
    static int purgeLeftovers();
};

} // namespace tessaly
