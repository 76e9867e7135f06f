/*
 * Turns any text into a file name through one cleaning routine that both public functions share.
 * It replaces refused characters first, then trims the ends, and cuts to the byte bound last.
 */
#include "Core/ExportFileName.h"

namespace tessaly {

namespace {

// Counted in UTF-8 bytes: 200 ASCII letters fit, but only 66 characters of three bytes each.
constexpr qsizetype maxBytes = 200;

QString cleanedName(const QString &name)
{
    QString safe;
    safe.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // A complete pair is one character and is kept whole; a lone surrogate has no valid UTF-8
        // form and becomes "_" below.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            safe += c;
            safe += name[++i];
            continue;
        }
        // The copies also land on file systems that refuse these (a FAT stick, a Windows share).
        static const QString refusedElsewhere = QStringLiteral(":*?\"<>|%");
        const bool unsafe = c == u'/' || c == u'\\' || c.isNull() || c.category() == QChar::Other_Control
            || c.isSurrogate() || refusedElsewhere.contains(c);
        safe += unsafe ? QChar(u'_') : c;
    }
    safe = safe.trimmed();
    qsizetype dots = 0;
    while (dots < safe.size() && safe[dots] == u'.')
        ++dots;
    safe = safe.mid(dots).trimmed();
    // Cut to the byte bound without splitting a surrogate pair.
    qsizetype bytes = 0;
    qsizetype keep = 0;
    while (keep < safe.size()) {
        const qsizetype width = safe[keep].isHighSurrogate() ? 2 : 1;
        const qsizetype size = safe.mid(keep, width).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        keep += width;
    }
    // The cut can fall just after a space, so the end is trimmed again.
    return safe.left(keep).trimmed();
}

} // namespace

QString safeFileName(const QString &name)
{
    return cleanedName(name);
}

QString exportFileName(const QString &name, const QString &fallback)
{
    const QString safe = cleanedName(name);
    if (!safe.isEmpty())
        return safe;
    const QString safeFallback = cleanedName(fallback);
    // The fixed name keeps the result from ever being empty.
    return safeFallback.isEmpty() ? QStringLiteral("Screenshot") : safeFallback;
}

} // namespace tessaly
