#pragma once

// Constants and small helpers of the LZFSE stream format shared by the decoder and the encoder.
// Internal to the codec: callers use Core/LzfseDecoder.h and Core/LzfseEncoder.h.

#include <array>
#include <cstdint>
#include <cstring>

namespace tessaly::lzfse {

// Block magics, read as little-endian u32.
constexpr uint32_t kMagicEnd = 0x24787662; // "bvx$"
constexpr uint32_t kMagicRaw = 0x2D787662; // "bvx-"
constexpr uint32_t kMagicLzvn = 0x6E787662; // "bvxn"
constexpr uint32_t kMagicV1 = 0x31787662; // "bvx1"
constexpr uint32_t kMagicV2 = 0x32787662; // "bvx2"

constexpr int kLiteralSymbols = 256;
constexpr int kLSymbols = 20;
constexpr int kMSymbols = 20;
constexpr int kDSymbols = 64;
constexpr int kLiteralStates = 1024;
constexpr int kLStates = 64;
constexpr int kMStates = 64;
constexpr int kDStates = 256;
constexpr int kFrequencyCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols; // 360

constexpr uint32_t kMaxLiteralsPerBlock = 40000;
constexpr uint32_t kMaxMatchesPerBlock = 10000;
constexpr int kMaxL = 315;
constexpr int kMaxM = 2359;
constexpr int kMaxD = 262139;
constexpr int kMaxLzvnDistance = 65535;

constexpr uint32_t kV1HeaderSize = 772;
constexpr uint32_t kV2FixedHeaderSize = 32;

inline constexpr std::array<uint8_t, kLSymbols> kLExtraBits
    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8 };
inline constexpr std::array<int32_t, kLSymbols> kLBase
    = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60 };
inline constexpr std::array<uint8_t, kMSymbols> kMExtraBits
    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11 };
inline constexpr std::array<int32_t, kMSymbols> kMBase
    = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312 };

constexpr std::array<uint8_t, kDSymbols> makeDExtraBits()
{
    std::array<uint8_t, kDSymbols> bits {};
    for (int s = 0; s < kDSymbols; ++s)
        bits[s] = uint8_t(s >> 2);
    return bits;
}

constexpr std::array<int32_t, kDSymbols> makeDBase()
{
    std::array<int32_t, kDSymbols> base {};
    for (int s = 1; s < kDSymbols; ++s)
        base[s] = base[s - 1] + (1 << ((s - 1) >> 2));
    return base;
}

inline constexpr std::array<uint8_t, kDSymbols> kDExtraBits = makeDExtraBits();
inline constexpr std::array<int32_t, kDSymbols> kDBase = makeDBase();
static_assert(kDBase[63] + (1 << 15) - 1 == kMaxD);

inline uint32_t loadU16(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

inline uint32_t loadU32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // the codec is built for little-endian hosts only
}

inline uint64_t loadU64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void storeU32(uint8_t *p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

inline void storeU64(uint8_t *p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

// Index of the highest set bit of a non-zero value.
inline int highBit(uint32_t v)
{
    return 31 - __builtin_clz(v);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the LZFSE codec assumes a little-endian host");

} // namespace tessaly::lzfse
