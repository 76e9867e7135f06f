#include "Core/Sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <cstdlib>
#include <utility>

namespace tessaly {

struct Sha256::Context {
    EVP_MD_CTX *md = nullptr;
};

namespace {

// Digest failures mean an out-of-memory or a broken libcrypto: there is no sensible digest
// to return and going on would store wrong hashes, so stop.
void require(int ok)
{
    if (ok != 1)
        std::abort();
}

void start(EVP_MD_CTX *md)
{
    require(EVP_DigestInit_ex(md, EVP_sha256(), nullptr));
}

} // namespace

Sha256::Sha256()
    : m_context(new Context)
{
    m_context->md = EVP_MD_CTX_new();
    if (!m_context->md)
        std::abort();
    start(m_context->md);
}

Sha256::~Sha256()
{
    if (m_context)
        EVP_MD_CTX_free(m_context->md);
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
        require(EVP_DigestUpdate(m_context->md, data.data(), size_t(data.size())));
}

QByteArray Sha256::result()
{
    QByteArray digest(digestLength, Qt::Uninitialized);
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(m_context->md, reinterpret_cast<unsigned char *>(digest.data()), &length));
    start(m_context->md);
    return digest;
}

QByteArray Sha256::hash(QByteArrayView data)
{
    // One-shot, over an algorithm fetched once per process: fetching it and setting up a context
    // on every call cost many times the digest of a short text, and short texts are hashed in
    // bulk (a key per stack of the feed on every refresh).
    static EVP_MD *const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!algorithm)
        std::abort();
    QByteArray digest(digestLength, Qt::Uninitialized);
    unsigned int length = 0;
    require(EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
        algorithm, nullptr));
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
