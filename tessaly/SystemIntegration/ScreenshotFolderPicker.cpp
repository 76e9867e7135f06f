/*
 * Turns a picked folder into a stored grant and turns the stored grant back into a path. Storing
 * tests readability first and then makes the grant, with a separate error for each step. Reading
 * decodes the setting and compares it with the file system, so a failure yields no path and leaves
 * the setting untouched.
 */
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"

#include "Core/Logging.h"
#include "Ingestion/FolderGrant.h"
#include "Ingestion/XdgUserDirs.h"

#include <QFile>
#include <QSettings>

#include <unistd.h>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcFolderPicker, "capture")

QString ScreenshotFolderPicker::description(AccessError error)
{
    switch (error) {
    case AccessError::securityScopeUnavailable:
        return tr("Tessaly can't read this folder. Check its permissions, or choose another folder.");
    case AccessError::bookmarkUnavailable:
        return tr("Tessaly couldn't keep access to this folder.");
    }
    // The switch has no default, so a compiler can warn when a new error lacks a text; this return
    // covers values outside the enumeration.
    return {};
}

bool ScreenshotFolderPicker::isReadable(const QString &folder)
{
    // The path is converted to the file system's byte encoding for the system call, and an empty
    // path is refused before it.
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), R_OK | X_OK) == 0;
}

ScreenshotFolderPicker::Stored ScreenshotFolderPicker::storeBookmark(
    QSettings &settings, const QString &folder)
{
    if (!isReadable(folder)) {
        qCWarning(lcFolderPicker).noquote()
            << "ScreenshotFolderPicker: picked folder is not readable:" << folder;
        return { std::nullopt, AccessError::securityScopeUnavailable };
    }
    const std::optional<FolderGrant> grant = FolderGrant::make(folder);
    if (!grant) {
        qCWarning(lcFolderPicker).noquote()
            << "ScreenshotFolderPicker: no grant for a readable folder:" << folder;
        return { std::nullopt, AccessError::bookmarkUnavailable };
    }
    // The setting is written only after both checks passed, so a failed pick cannot overwrite a
    // usable one.
    settings.setValue(QLatin1String(bookmarkKey), grant->encode());
    return { grant->path, std::nullopt };
}

std::optional<QString> ScreenshotFolderPicker::bookmarkedFolderPath(const QSettings &settings)
{
    const QVariant stored = settings.value(QLatin1String(bookmarkKey));
    if (!stored.isValid())
        return std::nullopt;
    const std::optional<FolderGrant> grant = FolderGrant::decode(stored.toByteArray());
    // Data that cannot be decoded and a folder that is no longer the same give the same result as
    // no choice at all.
    if (!grant || grant->check() != FolderGrant::Check::same)
        return std::nullopt;
    return grant->path;
}

std::optional<QString> ScreenshotFolderPicker::resolveBookmarkedFolder(const QSettings &settings)
{
    std::optional<QString> path = bookmarkedFolderPath(settings);
    // Identity and readability are separate: a folder can still be the chosen one while its
    // permissions have since been tightened.
    if (path && !isReadable(*path))
        return std::nullopt;
    return path;
}

QString ScreenshotFolderPicker::defaultFolderPath(const QProcessEnvironment &environment)
{
    return XdgUserDirs::screenshotsDirectory(environment);
}

} // namespace tessaly
