#pragma once

#include "Core/Result.h"

#include <QByteArray>
#include <QByteArrayView>

namespace tessaly {

// Decodes a complete LZFSE stream (raw, LZVN and LZFSE v1/v2 blocks up to the end-of-stream
// block; bytes after it are ignored). The input is untrusted: every length, count and distance
// is checked, and decoding fails once the output would pass `maxOutput` bytes. On failure no
// partial output is returned.
Result<QByteArray> lzfseDecode(QByteArrayView stream, qsizetype maxOutput);

} // namespace tessaly
