/*
 * Checks the byte form of a field map from two sides: decode() reads the whole record back, and
 * valueOf() picks one key's value out of the bytes. Both tests encode the map of everyKind(), then
 * damage the result or build records by hand. valueOf() has to find each intact key and give
 * nothing when the bytes on the way to its key are unusable, while decode() has to refuse even one
 * extra byte at the end.
 */
#include "Platform/Cloud/ContainerFieldsCodec.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

CloudFieldMap everyKind()
{
    // The byte array is given its length because its first byte is zero, which would end a plain C
    // string. The negative date and INT64_MIN would come back changed if a sign were lost.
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

TEST(ContainerFieldsCodec, OneValueIsReadWithoutTheOthersAndNothingFromGarbage)
{
    const CloudFieldMap fields = everyKind();
    const QByteArray encoded = ContainerFieldsCodec::encode(fields);
    // Every key, before and after values of every kind.
    for (const auto &[key, value] : fields) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(ContainerFieldsCodec::valueOf(encoded, key), value);
    }
    EXPECT_EQ(ContainerFieldsCodec::valueOf(encoded, QStringLiteral("absent")), std::nullopt);
    EXPECT_EQ(ContainerFieldsCodec::valueOf(encoded, QString()), std::nullopt);
    // A value after a null string and after an empty one.
    const QByteArray nulls = ContainerFieldsCodec::encode({ { QStringLiteral("a"), CloudFieldValue(QByteArray()) },
        { QStringLiteral("b"), CloudFieldValue(QString()) }, { QStringLiteral("c"), CloudFieldValue(int64_t(7)) } });
    EXPECT_EQ(ContainerFieldsCodec::valueOf(nulls, QStringLiteral("c")), CloudFieldValue(int64_t(7)));

    // Bytes cut before the key's value end, or that are no record at all, answer nothing.
    const QByteArray cut = encoded.left(encoded.size() - 3);
    const auto last = std::prev(fields.end())->first;
    EXPECT_EQ(ContainerFieldsCodec::valueOf(cut, last), std::nullopt);
    EXPECT_EQ(ContainerFieldsCodec::valueOf(QByteArray(), last), std::nullopt);
    EXPECT_EQ(ContainerFieldsCodec::valueOf(QByteArray("\x00\xff\x00\xff", 4), last), std::nullopt);
    QByteArray badKind = ContainerFieldsCodec::encode(
        { { QStringLiteral("a"), CloudFieldValue(int64_t(1)) }, { QStringLiteral("b"), CloudFieldValue(int64_t(2)) } });
    // Offset 13 is 4 bytes of magic, 4 of count, 4 of key length and 1 for "a". The key asked for
    // below is "b", whose own bytes are intact: an unknown kind before it leaves no way to tell
    // where it starts.
    badKind[13] = char(42); // the first value's kind (after the magic, the count and the key "a")
    ASSERT_EQ(ContainerFieldsCodec::decode(badKind), std::nullopt);
    EXPECT_EQ(ContainerFieldsCodec::valueOf(badKind, QStringLiteral("b")), std::nullopt);
}

TEST(ContainerFieldsCodec, EveryKindRoundTripsAndNothingElseDecodes)
{
    const CloudFieldMap fields = everyKind();
    const QByteArray encoded = ContainerFieldsCodec::encode(fields);
    EXPECT_EQ(ContainerFieldsCodec::decode(encoded), fields);
    EXPECT_EQ(ContainerFieldsCodec::decode(ContainerFieldsCodec::encode({})), CloudFieldMap {});

    QByteArray future = encoded;
    // QDataStream writes big endian, so byte 3 is the low byte of the leading 0x54434601, and its
    // 01 becomes 02.
    future[3] = char(0x02); // the next version of the format
    QByteArray trailing = encoded + QByteArray(1, '\0');
    QByteArray hugeCount;
    {
        QDataStream out(&hugeCount, QIODevice::WriteOnly);
        out << quint32(0x54434601) << quint32(0xffffffff);
    }
    QByteArray badKind
        = ContainerFieldsCodec::encode({ { QStringLiteral("k"), CloudFieldValue(int64_t(1)) } });
    // The record ends with the kind, one byte, and the 8 bytes of the int64, so the kind sits 9
    // from the end.
    badKind[badKind.size() - 9] = char(42);
    QByteArray shortDigest;
    {
        QDataStream out(&shortDigest, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        // The string's length prefix is right and the size follows it, so the reader does not run
        // out of data: it has to check the digest's length itself.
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
    // Tries every proper prefix, from no bytes to one short of the whole, so cuts inside a length,
    // a kind and a value are all covered.
    for (qsizetype cut = 0; cut < encoded.size(); ++cut)
        EXPECT_FALSE(ContainerFieldsCodec::decode(encoded.left(cut))) << "cut at " << cut;
}

} // namespace
