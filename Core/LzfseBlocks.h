#pragma once

// Block-level pieces of the LZFSE codec, shared between its source files. Internal.

#include "Core/LzfseOutput.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly::lzfse {

enum class Status { Ok, Truncated, Corrupt, TooLarge };

// Each decoder gets the input from its block's magic to the end of the stream, appends the
// block's bytes to `out` and sets `consumed` to the block's length in the input.
Status decodeLzvnBlock(const uint8_t *in, size_t avail, size_t &consumed, Output &out);
Status decodeFseBlock(const uint8_t *in, size_t avail, size_t &consumed, Output &out);

// The decoded size an LZFSE block's header declares and the block's length in the input, read
// from the fixed part of the header alone; nothing else of the block is checked.
Status fseBlockExtent(const uint8_t *in, size_t avail, uint32_t &nRaw, uint64_t &length);

// One L/M/D triple of an LZFSE block: `literals` bytes, then `matchLength` bytes copied from
// `distance` back. Within the format's limits (L <= 315, M <= 2359, 1 <= D <= 262139).
struct Triple {
    int32_t literals;
    int32_t matchLength;
    int32_t distance;
};

// Appends one bvx2 block to `out`. `literals` holds the block's literal bytes (the sum of the
// triples' L, at most 40000) and must have room for 3 more bytes of padding.
void encodeFseBlock(const std::vector<Triple> &triples, std::vector<uint8_t> &literals, QByteArray &out);

} // namespace tessaly::lzfse
