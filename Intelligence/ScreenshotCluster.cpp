#include "Intelligence/ScreenshotCluster.h"

#include "Core/Sha256.h"
#include "Core/Uuid.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace tessaly {

ScreenshotCluster::ScreenshotCluster(Screenshot coverScreenshot, std::vector<Screenshot> memberScreenshots,
    bool isScrolledSequence, std::optional<QUuid> stableID)
    : coverScreenshot(std::move(coverScreenshot))
    , memberScreenshots(std::move(memberScreenshots))
    , isScrolledSequence(isScrolledSequence)
    , groupKey(groupKeyFor(this->memberScreenshots))
{
    this->stableID = stableID ? *stableID : stableIDFor(groupKey);
}

QString ScreenshotCluster::groupKeyFor(const std::vector<Screenshot> &members)
{
    QStringList texts;
    texts.reserve(qsizetype(members.size()));
    for (const Screenshot &member : members)
        texts.append(uuidText(member.id()));
    // Upper-case hex digits and hyphens are ASCII, so UTF-16 order is byte order.
    std::sort(texts.begin(), texts.end());
    const QByteArray digest = Sha256::hash(texts.join(QLatin1Char(',')).toUtf8());
    return QString::fromLatin1(digest.toHex());
}

QUuid ScreenshotCluster::stableIDFor(QStringView groupKey)
{
    if (groupKey.size() < 32)
        return QUuid::createUuid();
    const QStringView hex = groupKey.first(32);
    const QString text = QStringList { hex.sliced(0, 8).toString(), hex.sliced(8, 4).toString(),
        hex.sliced(12, 4).toString(), hex.sliced(16, 4).toString(), hex.sliced(20, 12).toString() }
                             .join(QLatin1Char('-'));
    return parseUuid(text).value_or(QUuid::createUuid());
}

bool operator==(const ScreenshotCluster &a, const ScreenshotCluster &b)
{
    return a.stableID == b.stableID && a.isScrolledSequence == b.isScrolledSequence
        && a.groupKey == b.groupKey && a.coverScreenshot == b.coverScreenshot
        && a.memberScreenshots == b.memberScreenshots;
}

size_t qHash(const ScreenshotCluster &cluster, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, cluster.stableID);
    seed = combine(seed, cluster.coverScreenshot.id());
    seed = combine(seed, cluster.memberScreenshots.size());
    for (const Screenshot &member : cluster.memberScreenshots)
        seed = combine(seed, member.id());
    seed = combine(seed, uchar(cluster.isScrolledSequence ? 1 : 0));
    return combine(seed, cluster.groupKey);
}

} // namespace tessaly
