#pragma once

// Greedy LZ77 parsing over hash chains, shared by the LZVN and LZFSE block writers. Internal to
// the codec.

#include <QtGlobal>

#include <cstdint>

namespace tessaly::lzfse {

// `literals` bytes copied as they are, then `matchLength` bytes from `distance` back
// (matchLength 0 only for the last sequence of the input).
struct Sequence {
    qsizetype literals;
    qsizetype matchLength;
    qsizetype distance;
};

class SequenceSink {
public:
    virtual void add(const Sequence &sequence) = 0;

protected:
    ~SequenceSink() = default;
};

// Splits data[0, size) into sequences, handed to `sink` in order, whose matches are at least
// 4 bytes long and reach at most `maxDistance` back. Matches are not capped in length; the block
// writers split them. At most 1 GiB per call.
void findSequences(const uint8_t *data, qsizetype size, qsizetype maxDistance, SequenceSink &sink);

} // namespace tessaly::lzfse
