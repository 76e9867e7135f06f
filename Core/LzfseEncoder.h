#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tessaly {

// Compresses data into a complete LZFSE stream that any standard LZFSE decoder accepts: a raw
// block for tiny inputs, LZVN below 4 KiB, LZFSE (bvx2) blocks above, and a raw block wherever
// compression would not make a block smaller. Safe to call from several threads at once; each
// calling thread keeps about 1.6 MiB of working memory for its next call.
QByteArray lzfseEncode(QByteArrayView data);

} // namespace tessaly
