#include "Core/LzfseDecoder.h"

#include "Core/LzfseBlocks.h"
#include "Core/LzfseFormat.h"

#include <array>
#include <optional>

namespace tessaly {

namespace lzfse {

namespace {

enum class Op : uint8_t { Eos, Nop, Invalid, LrgL, SmlL, LrgM, SmlM, MedD, LrgD, PreD, SmlD };

// The opcode classes overlap bit-wise, so the order of the tests below matters.
constexpr Op classify(int b)
{
    if (b == 0x06)
        return Op::Eos;
    if (b == 0x0E || b == 0x16)
        return Op::Nop;
    if (b == 0x1E || b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || (b >= 0x70 && b <= 0x7F)
        || (b >= 0xD0 && b <= 0xDF))
        return Op::Invalid;
    if (b == 0xE0)
        return Op::LrgL;
    if (b >= 0xE1 && b <= 0xEF)
        return Op::SmlL;
    if (b == 0xF0)
        return Op::LrgM;
    if (b >= 0xF1)
        return Op::SmlM;
    if (b >= 0xA0 && b <= 0xBF)
        return Op::MedD;
    if ((b & 7) == 7)
        return Op::LrgD;
    if ((b & 7) == 6)
        return Op::PreD;
    return Op::SmlD;
}

constexpr std::array<Op, 256> makeOpTable()
{
    std::array<Op, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[b] = classify(b);
    return table;
}

constexpr std::array<Op, 256> kOps = makeOpTable();

// One decoded LZVN instruction: its length before the literals, its literal count, and its
// match (distance 0 = the previous distance; hasMatch false for literal-only instructions).
struct Instruction {
    size_t opLength = 1;
    qsizetype literals = 0;
    qsizetype matchLength = 0;
    qsizetype distance = 0;
    bool hasMatch = false;
};

// Reads the fields of a match or literal instruction whose opcode is at p, with `left` payload
// bytes from p on; false when the field bytes themselves run past the payload.
bool readInstruction(Op op, const uint8_t *p, size_t left, Instruction &ins)
{
    const int b = p[0];
    switch (op) {
    case Op::SmlD:
        if (left < 2)
            return false;
        ins = { 2, b >> 6, ((b >> 3) & 7) + 3, ((b & 7) << 8) | p[1], true };
        return true;
    case Op::MedD: {
        if (left < 3)
            return false;
        const uint32_t w = loadU16(p + 1);
        ins = { 3, (b >> 3) & 3, qsizetype(((b & 7) << 2) | (w & 3)) + 3, qsizetype(w >> 2), true };
        return true;
    }
    case Op::LrgD:
        if (left < 3)
            return false;
        ins = { 3, b >> 6, ((b >> 3) & 7) + 3, qsizetype(loadU16(p + 1)), true };
        return true;
    case Op::PreD:
        ins = { 1, b >> 6, ((b >> 3) & 7) + 3, 0, true };
        return true;
    case Op::SmlM:
        ins = { 1, 0, b & 15, 0, true };
        return true;
    case Op::LrgM:
        if (left < 2)
            return false;
        ins = { 2, 0, qsizetype(p[1]) + 16, 0, true };
        return true;
    case Op::SmlL:
        ins = { 1, b & 15, 0, 0, false };
        return true;
    case Op::LrgL:
        if (left < 2)
            return false;
        ins = { 2, qsizetype(p[1]) + 16, 0, 0, false };
        return true;
    default:
        return false;
    }
}

Status decodeRawBlock(const uint8_t *in, size_t avail, size_t &consumed, Output &out)
{
    if (avail < 8)
        return Status::Truncated;
    const uint32_t n = loadU32(in + 4);
    if (n > avail - 8)
        return Status::Truncated;
    if (!out.reserve(n))
        return Status::TooLarge;
    out.append(in + 8, n);
    consumed = 8 + size_t(n);
    return Status::Ok;
}

} // namespace

Status decodeLzvnBlock(const uint8_t *in, size_t avail, size_t &consumed, Output &out)
{
    if (avail < 12)
        return Status::Truncated;
    const uint32_t nRaw = loadU32(in + 4);
    const uint32_t nPayload = loadU32(in + 8);
    if (nPayload > avail - 12)
        return Status::Truncated;
    if (nRaw == 0)
        return Status::Corrupt;
    if (!out.reserve(nRaw))
        return Status::TooLarge;
    consumed = 12 + size_t(nPayload);

    const uint8_t *p = in + 12;
    const uint8_t *const end = p + nPayload;
    uint8_t *const base = out.data();
    uint8_t *dst = base + out.size();
    // The block's bytes end here, inside the reserved room: copies may overrun it into the slack.
    uint8_t *const target = dst + nRaw;
    size_t previous = 0; // no previous distance yet in this block
    while (p < end) {
        const size_t left = size_t(end - p);
        const Op op = kOps[*p];
        if (op == Op::Eos) {
            // The end marker must close the payload exactly, with the block complete.
            out.setEnd(dst);
            const bool exact = left == 8 && dst == target;
            return exact ? Status::Ok : Status::Corrupt;
        }
        if (op == Op::Nop) {
            if (left < 2)
                return Status::Corrupt;
            ++p;
            continue;
        }
        Instruction ins;
        if (!readInstruction(op, p, left, ins))
            return Status::Corrupt;
        const size_t literals = size_t(ins.literals);
        // Every instruction but the end marker must be followed by another one.
        if (ins.opLength + literals + 1 > left || literals > size_t(target - dst))
            return Status::Corrupt;
        const uint8_t *literal = p + ins.opLength;
        if (size_t(end - literal) >= literals + 16) {
            for (size_t done = 0; done < literals; done += 16)
                copy16(dst + done, literal + done);
        } else {
            std::memcpy(dst, literal, literals); // near the payload's end: no reads past it
        }
        dst += literals;
        p = literal + literals;
        if (!ins.hasMatch)
            continue;
        if (op == Op::SmlD || op == Op::MedD || op == Op::LrgD)
            previous = size_t(ins.distance);
        const size_t matchLength = size_t(ins.matchLength);
        // Unsigned: a missing previous distance (0) fails here as well.
        if (previous - 1 >= size_t(dst - base) || matchLength > size_t(target - dst))
            return Status::Corrupt;
        copyMatch(dst, previous, matchLength);
        dst += matchLength;
    }
    out.setEnd(dst);
    return Status::Corrupt; // the payload ended without its end marker
}

} // namespace lzfse

namespace {

QString statusText(lzfse::Status status)
{
    switch (status) {
    case lzfse::Status::Truncated:
        return QStringLiteral("lzfseDecode: the stream is truncated");
    case lzfse::Status::TooLarge:
        return QStringLiteral("lzfseDecode: the decoded data exceeds the allowed size");
    default:
        return QStringLiteral("lzfseDecode: the stream is corrupt");
    }
}

} // namespace

namespace {

// The sum of the decoded sizes the blocks' headers declare, walking from header to header up to
// the end-of-stream block; absent when the walk fails or the sum passes `maxOutput` (decoding
// then reports why). Decoding checks every block again, so this only sizes the output.
std::optional<qsizetype> declaredSize(const uint8_t *in, size_t size, qsizetype maxOutput)
{
    using namespace lzfse;
    uint64_t total = 0;
    size_t pos = 0;
    while (size - pos >= 4) {
        const size_t avail = size - pos;
        uint32_t nRaw = 0;
        uint64_t length = 0;
        switch (loadU32(in + pos)) {
        case kMagicEnd:
            return qsizetype(total);
        case kMagicRaw:
            if (avail < 8)
                return std::nullopt;
            nRaw = loadU32(in + pos + 4);
            length = 8 + uint64_t(nRaw);
            break;
        case kMagicLzvn:
            if (avail < 12)
                return std::nullopt;
            nRaw = loadU32(in + pos + 4);
            length = 12 + uint64_t(loadU32(in + pos + 8));
            break;
        case kMagicV1:
        case kMagicV2:
            if (fseBlockExtent(in + pos, avail, nRaw, length) != Status::Ok)
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
        total += nRaw;
        // A header that claims no length (a v2 header size of 0 and empty payloads) would
        // keep the walk in place for ever; decoding reports it as corrupt.
        if (total > uint64_t(maxOutput) || length > avail || length < 4)
            return std::nullopt;
        pos += size_t(length);
    }
    return std::nullopt;
}

} // namespace

Result<QByteArray> lzfseDecode(QByteArrayView stream, qsizetype maxOutput)
{
    using namespace lzfse;
    const auto *in = reinterpret_cast<const uint8_t *>(stream.data());
    const size_t size = size_t(stream.size());
    Output out(maxOutput);
    // One buffer of the declared size, so that a large output is neither moved nor held twice
    // while it grows.
    if (const std::optional<qsizetype> declared = declaredSize(in, size, maxOutput))
        out.reserve(*declared);
    size_t pos = 0;
    for (;;) {
        if (size - pos < 4)
            return makeError(statusText(Status::Truncated));
        const uint32_t magic = loadU32(in + pos);
        size_t consumed = 0;
        Status status;
        switch (magic) {
        case kMagicEnd:
            return out.take();
        case kMagicRaw:
            status = decodeRawBlock(in + pos, size - pos, consumed, out);
            break;
        case kMagicLzvn:
            status = decodeLzvnBlock(in + pos, size - pos, consumed, out);
            break;
        case kMagicV1:
        case kMagicV2:
            status = decodeFseBlock(in + pos, size - pos, consumed, out);
            break;
        default:
            return makeError(QStringLiteral("lzfseDecode: unknown block magic at offset %1").arg(pos));
        }
        if (status != Status::Ok)
            return makeError(statusText(status));
        pos += consumed;
    }
}

} // namespace tessaly
