#include "tessaly/App/LaunchArguments.h"

#include "Core/Uuid.h"
#include "Sharing/ShareLink.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <variant>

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

// The canonical path of a readable regular file, or the reason it is refused.
std::variant<QString, QString> checkedFile(const QString &path, const QString &workingDirectory)
{
    QString absolute = path;
    if (QDir::isRelativePath(path)) {
        if (workingDirectory.isEmpty())
            return std::variant<QString, QString>(std::in_place_index<1>, QStringLiteral("relative path"));
        absolute = QDir(workingDirectory).absoluteFilePath(path);
    }
    const QFileInfo info(absolute);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return std::variant<QString, QString>(std::in_place_index<1>, QStringLiteral("no such file"));
    const QFileInfo target(canonical);
    if (!target.isFile())
        return std::variant<QString, QString>(std::in_place_index<1>, QStringLiteral("not a regular file"));
    if (!target.isReadable())
        return std::variant<QString, QString>(std::in_place_index<1>, QStringLiteral("not readable by this user"));
    return std::variant<QString, QString>(std::in_place_index<0>, canonical);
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
        const bool looksLikeUrl = colon > 1 && !argument.startsWith(u'/')
            && argument.left(colon).contains(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$")));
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
        const auto file = checkedFile(path, workingDirectory);
        if (file.index() == 1) {
            result.refusals.append(std::get<1>(file));
            continue;
        }
        result.urls.append(QUrl::fromLocalFile(std::get<0>(file)));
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
