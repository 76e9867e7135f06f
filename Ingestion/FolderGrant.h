#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// The user's permission to follow one folder: its path with the device and inode it had when the
// user chose it. A folder that was moved away, or replaced by another folder under the same path,
// no longer matches, and the import asks again rather than following it silently. Stored as
// compact JSON under the settings key "screenshotFolderBookmark".
struct FolderGrant {
    QString path;
    uint64_t device = 0;
    uint64_t inode = 0;

    enum class Check { same, missing, replaced };

    // The grant of the folder now at path (a link is resolved once, here, by the user's choice);
    // absent when it is no folder.
    static std::optional<FolderGrant> make(const QString &path);
    Check check() const;

    QByteArray encode() const;
    static std::optional<FolderGrant> decode(const QByteArray &blob);
    friend bool operator==(const FolderGrant &, const FolderGrant &) = default;
};

} // namespace tessaly
