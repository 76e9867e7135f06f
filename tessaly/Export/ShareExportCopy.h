#pragma once

#include <QString>

namespace tessaly {

// Named copies of screenshot files for other programs (the share picker, a notification's Share).
// Copies go into a new folder below "TessalyShareExports" in the user's private temporary
// folder and are never removed while the program runs; the next launch purges them.
class ShareExportCopy {
public:
    ShareExportCopy() = delete;

    static inline const QString exportFolderName = QStringLiteral("TessalyShareExports");

    // A byte-for-byte copy of `path` named `name` made safe, with the extension of the file's
    // content type. The given path back when the name is empty after cleaning or anything
    // fails; never throws. Blocking file work: not on the GUI thread.
    static QString makeShareExportCopy(const QString &path, const QString &name);
    // `name` with the extension of `mimeType`: a known image extension ("png", "jpg", "jpeg",
    // "heic", any case) that already names that type stays as it is, another one is replaced;
    // any other extension stays part of the name and the type's extension follows it.
    static QString shareFileName(const QString &name, const QString &mimeType);
    // The name with path separators, control characters and the characters other file systems
    // refuse replaced by "_", and leading dots stripped (a synced name must neither leave its
    // folder nor hide its file). Empty when nothing is left.
    static QString sanitizedShareName(const QString &name);
    // The content type of a file: what its bytes say, else what its extension says, else PNG.
    static QString contentType(const QString &path);
    // The extension written for a content type ("image/jpeg" is "jpeg"); "png" for a type
    // without one.
    static QString preferredExtension(const QString &mimeType);
};

} // namespace tessaly
