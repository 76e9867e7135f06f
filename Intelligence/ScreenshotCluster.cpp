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
    // The canonical texts are ASCII (upper-case hex digits and hyphens), so their UTF-8 bytes
    // are the texts themselves and byte order is character order. Built directly as bytes: a
    // stack key is derived on every build of every stack.
    std::vector<QByteArray> texts;
    texts.reserve(members.size());
    for (const Screenshot &member : members)
        texts.push_back(member.id().toByteArray(QUuid::WithoutBraces).toUpper());
    std::sort(texts.begin(), texts.end());
    QByteArray joined;
    joined.reserve(qsizetype(texts.size()) * 37);
    for (const QByteArray &text : texts) {
        if (!joined.isEmpty())
            joined.append(',');
        joined.append(text);
    }
    return QString::fromLatin1(Sha256::hash(joined).toHex());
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
