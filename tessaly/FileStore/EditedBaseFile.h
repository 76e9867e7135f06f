#pragma once

#include "Core/Result.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace tessaly {

// The edited base of a screenshot: "name.bg.png" beside its original "name.png", the picture its
// annotations lie on after a crop or a background edit. The editor never writes it under its
// final name: a new edit is staged in a hidden sibling that the library store renames into place
// only once the row holding the matching strokes has committed, so base and strokes change
// together (a failed save or a cancelled seal removes only the staged file). Blocking; any thread.
class EditedBaseFile {
public:
    // Larger files are not read: no edit the editor makes comes near it.
    static constexpr qint64 maximumBytes = 512LL * 1024 * 1024;

    // The edited base path of an original.
    static QString pathFor(const QString &original);
    // Writes the bytes to a new hidden sibling of the edited base path (mode 0600, never over an
    // existing entry, flushed to disk) and returns its path, or the system's error.
    static Result<QString> stage(const QString &original, const QByteArray &bytes);
    // Whether `path` names a staged edited base of some original (a hidden ".…bg.png.tmp-…").
    static bool isStagedPath(const QString &path);
    // Whether `staged` is a staged sibling of `finalPath` (same folder, its hidden temporary name).
    static bool isStagedSiblingOf(const QString &staged, const QString &finalPath);
    // Removes a staged file; anything that is not a staged name is left alone.
    static void discard(const QString &staged);
    // The bytes of the edited base beside `original` when that is a regular file of at most
    // maximumBytes; a link, a folder or an unreadable file gives nothing (never followed).
    static std::optional<QByteArray> load(const QString &original);
    // Whether an entry of any kind exists at the edited base path (a dangling link counts).
    static bool exists(const QString &original);
    // The pixel size encoded bytes announce, without decoding them; nothing when unreadable.
    static std::optional<QSize> pixelSize(const QByteArray &bytes);
};

} // namespace tessaly
