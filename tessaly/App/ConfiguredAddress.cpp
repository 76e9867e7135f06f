/*
 * Checks a stored settings value before it is used as an address: strict parsing, then scheme with
 * host or absolute path, and the built-in default when a check fails.
 */
#include "tessaly/App/ConfiguredAddress.h"

#include "Core/Logging.h"

#include <QDir>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcAddress, "app")

QUrl ConfiguredAddress::read(const QSettings &defaults, const char *key, const char *fallback, Files files)
{
    const QUrl defaultAddress(QString::fromLatin1(fallback));
    const QVariant value = defaults.value(QLatin1String(key));
    // A key that was never set gives the default silently; only a rejected value is logged.
    if (!value.isValid())
        return defaultAddress;
    // A value that is not text, such as the list QSettings makes of unquoted commas, becomes an
    // empty URL, which isValid() refuses below.
    const QUrl url(
        value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool web
        = (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
    const bool local = files == Files::allowed && scheme == QLatin1String("file")
        && QDir::isAbsolutePath(url.toLocalFile());
    if (url.isValid() && (web || local))
        return url;
    qCWarning(lcAddress).noquote()
        << QStringLiteral("%1 is not an address we open; using the default").arg(QString::fromLatin1(key));
    return defaultAddress;
}

} // namespace tessaly
