#include "tessaly/Detail/DetailClipboard.h"

#include "Platform/Pasteboard/Pasteboard.h"

#include <QMimeData>

#include <memory>

namespace tessaly {

void DetailClipboard::copyText(Pasteboard &pasteboard, const QString &text, bool concealed)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    if (concealed) {
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        data->setData(QStringLiteral("org.nspasteboard.ConcealedType"), text.toUtf8());
    }
    // What the clipboard does with it is not looked at: a refused copy shows like a taken one.
    pasteboard.write(std::move(data));
}

bool DetailClipboard::opensOnClick(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QUrl DetailClipboard::parsedURL(const QString &payload)
{
    const QUrl url(payload, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

} // namespace tessaly
