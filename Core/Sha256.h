#pragma once

#include "Core/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tessaly {

// SHA-256 (OpenSSL libcrypto). Digests are the 32 raw bytes; use toHex() for text.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256 &&other) noexcept;
    Sha256 &operator=(Sha256 &&other) noexcept;
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView data);
    // Finishes the digest and starts over, ready for new data.
    QByteArray result();

    static QByteArray hash(QByteArrayView data);
    // Streams the file in blocks, so any size fits in memory.
    static Result<QByteArray> hashFile(const QString &path);

    static constexpr int digestLength = 32;

private:
    struct Context;
    Context *m_context;
};

} // namespace tessaly
