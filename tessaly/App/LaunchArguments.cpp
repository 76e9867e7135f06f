#include "tessaly/App/LaunchArguments.h"

#include "Core/Uuid.h"
#include "Sharing/ShareLink.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace tessaly {

std::optional<QUuid> deepLinkScreenshotId(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("tessaly") || url.host() != QLatin1String("shot"))
        return std::nullopt;
    const QStringList components = url.path().split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    return parseUuid(components.constFirst());
}

namespace {
bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The absolute path of a file argument: its canonical path when it resolves, else the path as
// given, made absolute. Whether it is a readable image is the import's to find out, which tells
// the user about a folder, a missing or an unreadable file; none for a relative path without a
// working directory.
std::optional<QString> absoluteFile(const QString &path, const QString &workingDirectory)
{
    QString absolute = path;
    if (QDir::isRelativePath(path)) {
        if (workingDirectory.isEmpty())
            return std::nullopt;
        absolute = QDir(workingDirectory).absoluteFilePath(path);
    }
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical;
}
} // namespace

LaunchArguments LaunchArguments::parse(const QStringList &arguments, const QString &workingDirectory)
{
    LaunchArguments result;
    if (arguments.size() > maxArguments) {
        result.refusals.append(QStringLiteral("%1 arguments, more than %2").arg(arguments.size()).arg(maxArguments));
        return result;
    }
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (argument.size() > maxArgumentLength || hasControlCharacters(argument)) {
            result.refusals.append(QStringLiteral("malformed argument"));
            continue;
        }
        if (argument == QLatin1String("--relaunch")) {
            result.relaunch = true;
            continue;
        }
        if (argument.startsWith(u'-')) {
            result.refusals.append(QStringLiteral("unknown option"));
            continue;
        }
        const qsizetype colon = argument.indexOf(u':');
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
        const bool looksLikeUrl
            = colon > 1 && !argument.startsWith(u'/') && argument.left(colon).contains(scheme);
        QString path = argument;
        if (looksLikeUrl) {
            const QUrl url(argument, QUrl::StrictMode);
            if (url.scheme() == QLatin1String("tessaly")) {
                // A share link is read where it is accepted, which refuses a bad one in words the
                // user sees; it travels as the parsed URL, never as the raw argument.
                if (ShareLink::isShareLink(url)) {
                    result.urls.append(url);
                    continue;
                }
                if (const auto id = deepLinkScreenshotId(url))
                    result.urls.append(QUrl(QStringLiteral("tessaly://shot/") + uuidText(*id)));
                else {
                    result.refusals.append(QStringLiteral("bad deep link"));
                    result.badLinks.append(argument);
                }
                continue;
            }
            if (url.scheme() != QLatin1String("file") || !url.isLocalFile()) {
                result.refusals.append(QStringLiteral("unsupported link"));
                continue;
            }
            path = url.toLocalFile();
        }
        const std::optional<QString> file = absoluteFile(path, workingDirectory);
        if (!file) {
            result.refusals.append(QStringLiteral("relative path"));
            continue;
        }
        result.urls.append(QUrl::fromLocalFile(*file));
    }
    return result;
}

QStringList LaunchArguments::toForward() const
{
    QStringList forwarded;
    if (relaunch)
        forwarded.append(QStringLiteral("--relaunch"));
    for (const QUrl &url : urls)
        forwarded.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    forwarded.append(badLinks);
    return forwarded;
}

} // namespace tessaly
