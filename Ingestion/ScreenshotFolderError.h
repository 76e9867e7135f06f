#pragma once

#include <QString>

#include <stdexcept>

namespace tessaly {

// Why the source could not follow the folder the user granted. Carries no user-facing text: the
// owner decides what to show.
class ScreenshotFolderError : public std::runtime_error {
public:
    enum class Kind {
        // The granted folder's path now holds another folder (or no folder that can be read).
        scopeAccessDenied,
        // The stored grant is unreadable, or its folder is gone.
        bookmarkUnresolvable,
    };
    ScreenshotFolderError(Kind kind, QString path = {})
        : std::runtime_error(kind == Kind::scopeAccessDenied ? "scopeAccessDenied" : "bookmarkUnresolvable")
        , m_kind(kind)
        , m_path(std::move(path))
    {
    }
    Kind kind() const { return m_kind; }
    const QString &path() const { return m_path; }

private:
    Kind m_kind;
    QString m_path;
};

} // namespace tessaly
