#pragma once

// Shared by the LZFSE tests: fixture access and an independent structural check of streams the
// encoder writes (a second reading of the format, so that encoder and decoder cannot agree on a
// shared mistake unnoticed).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tessaly::test {

QByteArray readLzfseFixture(const QString &fileName);
// Names (without extension) of the fixture streams of one group: "valid" (NAME.lzfse with a
// NAME.bin) or "bad" (bad-*.lzfse).
QStringList lzfseFixtureNames(bool valid);

struct StreamStructure {
    bool ok = false;
    QString problem; // what is malformed, when !ok
    qint64 rawBytes = 0; // sum of the blocks' declared sizes
    QStringList blocks; // block kinds in order: "raw", "lzvn", "v2", "end"
};

// Walks a stream as our encoder must write it: known magics only, well-formed LZVN and v2
// headers (frequency tables normalized to exactly the state count and coded without slack,
// start states in range, zero padding bits, the 8-byte L/M/D prefix), every block inside the
// input, and nothing after the end-of-stream block.
StreamStructure checkStreamStructure(const QByteArray &stream);

} // namespace tessaly::test
