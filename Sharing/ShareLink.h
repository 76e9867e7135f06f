#pragma once

#include "Core/Result.h"

#include <QString>
#include <QUrl>

namespace tessaly {

// The program's own links to a share: "tessaly://share/<container identifier>/<share token>",
// the form the desktop hands to the program when someone opens a link they were sent. The token
// is the random part of the cloud's share URL; the container names the cloud it belongs to, so a
// link of another container is refused before anything is asked of the cloud.
namespace ShareLink {

// Whether the link is meant as a share link (scheme "tessaly", host "share"), valid or not.
bool isShareLink(const QUrl &link);

// The link that opens the cloud's share URL in the program; empty for a URL that is no share
// URL of this program's container.
QUrl fromShareURL(const QUrl &shareURL);

// The cloud's share URL the link names. Refused (with refusalMessage()) for another container,
// a token that is not one the container hands out, extra path parts, a query, a fragment, a
// user, a port, or anything else that is not exactly a share link.
Result<QUrl> shareURL(const QUrl &link);

// The one text the user reads for a refused link.
QString refusalMessage();

} // namespace ShareLink

} // namespace tessaly
