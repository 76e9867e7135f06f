#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace tessaly {

class SqlConnection;

// Which database the library's image files belong to. The same identity is kept in the
// database and in a marker file beside the originals; the file store draws a new generation of
// it at every open, after its clean-up. The two agree only while the database has been the
// files' own since the last open: an erased, new or empty database has no identity, and a copy
// of the database restored from before the last open holds an older generation. Until they
// agree, a file that no row names may still be a screenshot whose row lives in another copy of
// the database, so it must never be deleted.
struct LibraryFileIdentity {
    QUuid id;
    int64_t generation = 0;

    // The marker's name in the originals folder.
    static constexpr const char *markerName = ".library-identity";

    // A new identity, generation 1.
    static LibraryFileIdentity fresh();
    // The same identity, one generation on.
    LibraryFileIdentity next() const { return { id, generation + 1 }; }

    // The identity the database holds; absent when it holds none. Run inside a read; throws
    // SqlError.
    static std::optional<LibraryFileIdentity> fetch(SqlConnection &db);
    // Replaces the database's identity. Run inside a write; throws SqlError.
    static void store(SqlConnection &db, const LibraryFileIdentity &identity);

    // The marker's identity; absent when the marker is missing, not a regular file of the
    // owner's folder, or unreadable. Blocking.
    static std::optional<LibraryFileIdentity> readMarker(const QString &originalsFolder);
    // Replaces the marker all at once (0600); false when it could not be written. Blocking.
    static bool writeMarker(const QString &originalsFolder, const LibraryFileIdentity &identity);

    friend bool operator==(const LibraryFileIdentity &, const LibraryFileIdentity &) = default;
};

} // namespace tessaly
