#include "Core/Sha256.h"

#include <QFile>

// The digest's own functions rather than the EVP interface: EVP fetches the algorithm from a
// provider, and the first fetch loads OpenSSL's configuration and provider tables, about 2 MB
// that stayed resident in a program that only ever hashes. These are OpenSSL 3's deprecated
// low-level calls; they run the same assembly (SHA extensions where the processor has them).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdlib>
#include <utility>

namespace tessaly {

struct Sha256::Context {
    SHA256_CTX sha;
};

namespace {

// Digest failures mean a broken libcrypto: there is no sensible digest to return and going on
// would store wrong hashes, so stop.
void require(int ok)
{
    if (ok != 1)
        std::abort();
}

} // namespace

Sha256::Sha256()
    : m_context(new Context)
{
    require(SHA256_Init(&m_context->sha));
}

Sha256::~Sha256()
{
    delete m_context;
}

Sha256::Sha256(Sha256 &&other) noexcept
    : m_context(std::exchange(other.m_context, nullptr))
{
}

Sha256 &Sha256::operator=(Sha256 &&other) noexcept
{
    std::swap(m_context, other.m_context);
    return *this;
}

void Sha256::addData(QByteArrayView data)
{
    if (!data.isEmpty())
        require(SHA256_Update(&m_context->sha, data.data(), size_t(data.size())));
}

QByteArray Sha256::result()
{
    QByteArray digest(digestLength, Qt::Uninitialized);
    require(SHA256_Final(reinterpret_cast<unsigned char *>(digest.data()), &m_context->sha));
    require(SHA256_Init(&m_context->sha));
    return digest;
}

QByteArray Sha256::hash(QByteArrayView data)
{
    // On the stack: short texts are hashed in bulk (a key per stack of the feed on every
    // refresh), so no allocation beyond the digest's own.
    SHA256_CTX sha;
    require(SHA256_Init(&sha));
    if (!data.isEmpty())
        require(SHA256_Update(&sha, data.data(), size_t(data.size())));
    QByteArray digest(digestLength, Qt::Uninitialized);
    require(SHA256_Final(reinterpret_cast<unsigned char *>(digest.data()), &sha));
    return digest;
}

Result<QByteArray> Sha256::hashFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(QStringLiteral("hashFile: cannot open %1: %2").arg(path, file.errorString()));
    Sha256 sha;
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 count = file.read(block.data(), block.size());
        if (count < 0)
            return makeError(QStringLiteral("hashFile: cannot read %1: %2").arg(path, file.errorString()));
        if (count == 0)
            break;
        sha.addData(QByteArrayView(block.constData(), count));
    }
    return sha.result();
}

} // namespace tessaly
