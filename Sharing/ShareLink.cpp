/*
 * Converts between the cloud's share URLs and the program's own links, which carry the container
 * identifier and the share token as their two path parts. Building a link is lenient and gives an
 * empty URL on failure; reading one checks it part by part and refuses at the first mismatch.
 */
#include "Sharing/ShareLink.h"

#include "Platform/Cloud/ContainerShares.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace tessaly::ShareLink {

namespace {

const QString &scheme()
{
    static const QString value = QStringLiteral("tessaly");
    return value;
}

const QString &host()
{
    static const QString value = QStringLiteral("share");
    return value;
}

Error refused(const char *why)
{
    // The reason in brackets is not translated; only the sentence before it is.
    return Error { refusalMessage() + QStringLiteral(" (") + QLatin1String(why) + QLatin1Char(')'), 0 };
}

} // namespace

bool isShareLink(const QUrl &link)
{
    return link.scheme().compare(scheme(), Qt::CaseInsensitive) == 0
        && link.host().compare(host(), Qt::CaseInsensitive) == 0;
}

QString refusalMessage()
{
    return QCoreApplication::translate("ShareLink", "This share link isn't valid.");
}

QUrl fromShareURL(const QUrl &shareURL)
{
    // The container's parser extracts the token, so a URL it rejects never becomes a link.
    const CloudResult<QString> token = ContainerShares::shareToken(shareURL, "shareLink");
    if (!token)
        return {};
    QUrl link;
    link.setScheme(scheme());
    link.setHost(host());
    link.setPath(
        QLatin1Char('/') + ContainerShares::containerIdentifier() + QLatin1Char('/') + token.value());
    return link;
}

Result<QUrl> shareURL(const QUrl &link)
{
    if (!link.isValid() || link.scheme() != scheme() || link.host() != host())
        return refused("not a share link");
    if (link.hasQuery() || link.hasFragment() || !link.userInfo().isEmpty() || link.port() != -1)
        return refused("extra parts");
    // In the encoded form "%2F" stays as three characters, so an encoded slash cannot pass for a
    // separator.
    const QString path = link.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        return refused("no path");
    // Split by hand: empty components ("//", a trailing "/") are extra parts too.
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    // For "/a/b/" the split gives "a", "b" and an empty third part, and the link is refused.
    if (parts.size() != 2)
        return refused("wrong number of path parts");
    if (parts.at(0) != ContainerShares::containerIdentifier())
        return refused("another container");
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9_-]{22}$"));
    if (!token.match(parts.at(1)).hasMatch())
        return refused("unknown share name");
    const QUrl url = ContainerShares::shareUrl(parts.at(1));
    // The container's own reading of it must agree, so that nothing it would refuse is asked.
    if (!ContainerShares::shareToken(url, "shareLink"))
        return refused("not a share of this container");
    return url;
}

} // namespace tessaly::ShareLink
