#pragma once

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

class QSettings;

namespace tessaly {

// The folder the user chose to read screenshots from, kept as a folder grant (the folder's path
// with the device and inode it had when chosen) under "screenshotFolderBookmark". The onboarding
// import page, the settings and the feed's empty state store a choice through it; a folder that
// was moved away or replaced since reads as no folder, and is never removed here. Main thread;
// each call reads or writes a small setting and asks the file system once.
class ScreenshotFolderPicker {
    Q_DECLARE_TR_FUNCTIONS(ScreenshotFolderPicker)
public:
    static constexpr const char *bookmarkKey = "screenshotFolderBookmark";

    enum class AccessError { securityScopeUnavailable, bookmarkUnavailable };
    static QString description(AccessError error);

    struct Stored {
        std::optional<QString> path;
        std::optional<AccessError> error;
    };

    // Stores the grant of a folder the user just picked and returns its path; an unreadable
    // folder (we may neither list nor enter it) or one whose grant cannot be made stores
    // nothing and keeps any earlier grant.
    static Stored storeBookmark(QSettings &settings, const QString &folder);
    // The stored folder's path while it is still the folder that was chosen.
    static std::optional<QString> bookmarkedFolderPath(const QSettings &settings);
    // The same, and only while we may read it now.
    static std::optional<QString> resolveBookmarkedFolder(const QSettings &settings);
    // Where the desktop's own screenshot tool saves: "<pictures>/Screenshots".
    static QString defaultFolderPath(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // Whether we may list and enter the folder: access(R_OK | X_OK).
    static bool isReadable(const QString &folder);
};

} // namespace tessaly
