#pragma once

#include <QString>
#include <QUrl>

namespace tessaly {

class Pasteboard;

// Text leaving the detail sections: plain text on the clipboard, and the rule for which links a
// click may open.
struct DetailClipboard {
    // Replaces the clipboard with `text` as plain text. A concealed copy (codes, passwords) also
    // carries the hints clipboard managers read to keep it out of their history.
    static void copyText(Pasteboard &pasteboard, const QString &text, bool concealed = false);

    // Recognised text and codes come from whatever was on the screen, so a click opens only web
    // addresses (http and https with a host); every other scheme is copied instead.
    static bool opensOnClick(const QUrl &url);
    // The URL of a payload, when it parses with a scheme; invalid otherwise.
    static QUrl parsedURL(const QString &payload);
};

} // namespace tessaly
