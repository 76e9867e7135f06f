#include "Platform/Cloud/ContainerFieldsCodec.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

CloudFieldMap everyKind()
{
    return CloudFieldMap {
        { QStringLiteral("source"), CloudFieldValue(QStringLiteral("unknown \u00e9")) },
        { QStringLiteral("sha256"), CloudFieldValue(QByteArray("\x00\x01\xff", 3)) },
        { QStringLiteral("createdAt"), CloudFieldValue(CloudDate { -5 }) },
        { QStringLiteral("width"), CloudFieldValue(int64_t(INT64_MIN)) },
        { QStringLiteral("ratio"), CloudFieldValue(0.25) },
        { QStringLiteral("original"),
            CloudFieldValue(CloudAsset { QString(), QByteArray(32, '\x07'), 300 }) },
        { QStringLiteral("parent"),
            CloudFieldValue(
                CloudReference { CloudRecordID { QStringLiteral("P"),
                                     CloudZoneID { QStringLiteral("Z"), QStringLiteral("alice") } },
                    true }) },
    };
}

TEST(ContainerFieldsCodec, EveryKindRoundTripsAndNothingElseDecodes)
{
    const CloudFieldMap fields = everyKind();
    const QByteArray encoded = ContainerFieldsCodec::encode(fields);
    EXPECT_EQ(ContainerFieldsCodec::decode(encoded), fields);
    EXPECT_EQ(ContainerFieldsCodec::decode(ContainerFieldsCodec::encode({})), CloudFieldMap {});

    QByteArray future = encoded;
    future[3] = char(0x02); // the next version of the format
    QByteArray trailing = encoded + QByteArray(1, '\0');
    QByteArray hugeCount;
    {
        QDataStream out(&hugeCount, QIODevice::WriteOnly);
        out << quint32(0x54434601) << quint32(0xffffffff);
    }
    QByteArray badKind
        = ContainerFieldsCodec::encode({ { QStringLiteral("k"), CloudFieldValue(int64_t(1)) } });
    badKind[badKind.size() - 9] = char(42);
    QByteArray shortDigest;
    {
        QDataStream out(&shortDigest, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint32(0x54434601) << quint32(1) << QByteArray("a") << quint8(5) << QByteArray(31, 'x')
            << qint64(1);
    }
    const std::vector<std::pair<const char *, QByteArray>> garbage {
        { "empty", QByteArray() },
        { "text", QByteArray("not a record") },
        { "a future version", future },
        { "trailing bytes", trailing },
        { "a count beyond the data", hugeCount },
        { "an unknown kind", badKind },
        { "an asset digest of 31 bytes", shortDigest },
    };
    for (const auto &[what, bytes] : garbage)
        EXPECT_FALSE(ContainerFieldsCodec::decode(bytes)) << what;
    for (qsizetype cut = 0; cut < encoded.size(); ++cut)
        EXPECT_FALSE(ContainerFieldsCodec::decode(encoded.left(cut))) << "cut at " << cut;
}

} // namespace
