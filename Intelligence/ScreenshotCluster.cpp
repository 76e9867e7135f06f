#include "Intelligence/ScreenshotCluster.h"

#include "Core/Sha256.h"
#include "Core/Uuid.h"

#include <QHashFunctions>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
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

namespace {

using UuidText = std::array<char, 36>;

// The canonical text of an id (8-4-4-4-12 upper-case hex digits) written into a fixed buffer.
UuidText upperCaseText(const QUuid &id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const uchar bytes[16] = { uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
        uchar(id.data2 >> 8), uchar(id.data2), uchar(id.data3 >> 8), uchar(id.data3), id.data4[0], id.data4[1],
        id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7] };
    UuidText text;
    size_t at = 0;
    for (size_t byte = 0; byte < 16; ++byte) {
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10)
            text[at++] = '-';
        text[at++] = digits[bytes[byte] >> 4];
        text[at++] = digits[bytes[byte] & 0xf];
    }
    return text;
}

} // namespace

QString ScreenshotCluster::groupKeyFor(const std::vector<Screenshot> &members)
{
    // The canonical texts are ASCII (upper-case hex digits and hyphens), so their UTF-8 bytes
    // are the texts themselves and byte order is character order. Built directly as bytes in
    // fixed buffers: a stack key is derived on every build of every stack.
    // A stack has a few members: their texts usually fit on the stack.
    QVarLengthArray<UuidText, 16> texts;
    texts.reserve(qsizetype(members.size()));
    for (const Screenshot &member : members)
        texts.push_back(upperCaseText(member.id()));
    std::sort(texts.begin(), texts.end());
    QVarLengthArray<char, 16 * 37> joined;
    for (const UuidText &text : texts) {
        if (!joined.isEmpty())
            joined.append(',');
        joined.append(text.data(), qsizetype(text.size()));
    }
    // Lower-case hex digits, as QByteArray::toHex writes them, straight into the key.
    static constexpr char16_t hexDigits[] = u"0123456789abcdef";
    const QByteArray digest = Sha256::hash(QByteArrayView(joined.constData(), joined.size()));
    QString key(digest.size() * 2, Qt::Uninitialized);
    QChar *out = key.data();
    for (const char byte : digest) {
        *out++ = QChar(hexDigits[uchar(byte) >> 4]);
        *out++ = QChar(hexDigits[uchar(byte) & 0xf]);
    }
    return key;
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
