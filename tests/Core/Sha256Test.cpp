/*
 * Checks the digests against fixed hex values for three inputs, then uses those same values to
 * judge the incremental, moved and file-reading paths. The file test compares hashFile() with
 * hash() over the same bytes, so it relies on the one-shot path being right.
 */
#include "Core/Sha256.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tessaly::Sha256;

namespace {
const char *emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char *abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char *millionADigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
} // namespace

TEST(Sha256, KnownVectors)
{
    EXPECT_EQ(Sha256::hash(QByteArray()).toHex(), emptyDigest);
    EXPECT_EQ(Sha256::hash("abc").toHex(), abcDigest);
    EXPECT_EQ(Sha256::hash(QByteArray(1000000, 'a')).toHex(), millionADigest);
    EXPECT_EQ(Sha256::hash("abc").size(), Sha256::digestLength);
}

TEST(Sha256, IncrementalMatchesOneShotAndRestarts)
{
    Sha256 sha;
    // 1000 bytes is 15 blocks of 64 and 40 bytes over, so a partly filled block has to carry over
    // from one call to the next.
    for (int i = 0; i < 1000; ++i)
        sha.addData(QByteArray(1000, 'a'));
    EXPECT_EQ(sha.result().toHex(), millionADigest);
    sha.addData("a");
    sha.addData("bc");
    EXPECT_EQ(sha.result().toHex(), abcDigest);
    // result() has just restarted the object, so a second call without new data gives the digest
    // of empty input, not the previous one again.
    EXPECT_EQ(sha.result().toHex(), emptyDigest);
    Sha256 moved = std::move(sha);
    moved.addData("abc");
    EXPECT_EQ(moved.result().toHex(), abcDigest);
}

TEST(Sha256, HashesFilesInBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000000, 'a')); // with the next write, more than one read block
    file.write(QByteArray(1 << 20, 'b'));
    // Closing flushes the buffered bytes; hashFile() opens the path on its own and could otherwise
    // read a shorter file.
    file.close();
    QByteArray expected = QByteArray(1000000, 'a') + QByteArray(1 << 20, 'b');
    const auto digest = Sha256::hashFile(path);
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(*digest, Sha256::hash(expected));
    const auto missing = Sha256::hashFile(dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(missing.ok());
}
