#pragma once

#include <QFileInfo>
#include <QString>
#include <QUuid>

#include <optional>

namespace tessaly {

// A downloaded file waits under a hidden name in its final file's folder, unique to the download,
// until the merge that takes it commits: the rename into place stays within one file system, and
// a leftover is never taken for a screenshot's file. ".<final name>.<12 hex digits>.incoming".
inline QString stagingPathFor(const QString &finalPath)
{
    const QFileInfo info(finalPath);
    return info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".incoming");
}

// The final file name a staging file name stands for; none when the name is not one.
inline std::optional<QString> finalNameOfStaging(const QString &stagingName)
{
    static const QString suffix = QStringLiteral(".incoming");
    constexpr qsizetype kTagLength = 13; // "." and 12 hex digits
    if (!stagingName.startsWith(QLatin1Char('.')) || !stagingName.endsWith(suffix)
        || stagingName.size() <= 1 + kTagLength + suffix.size())
        return std::nullopt;
    const QString tagged = stagingName.mid(1, stagingName.size() - 1 - suffix.size());
    const QString tag = tagged.right(kTagLength);
    if (tag.front() != QLatin1Char('.'))
        return std::nullopt;
    for (qsizetype i = 1; i < tag.size(); ++i) {
        const QChar c = tag.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    return tagged.left(tagged.size() - kTagLength);
}

} // namespace tessaly
