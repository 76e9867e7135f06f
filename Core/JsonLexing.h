#pragma once

#include <cstdint>

namespace tessaly::jsonlexing {

// The pieces of JSON text that every strict reader of it reads the same way (parseJson, and
// readers of one fixed stored shape). Each reads at p, never past end, and advances p over
// what it read.

// Four hex digits of a \u escape; false at the first other character. The caller makes sure
// four bytes are left.
inline bool readHex4(const char *&p, char32_t &out)
{
    out = 0;
    for (int i = 0; i < 4; ++i, ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        out = out * 16 + char32_t(digit);
    }
    return true;
}

// One multi-byte UTF-8 sequence (p at a byte of 0x80 or more), refusing overlong forms,
// surrogates and values beyond U+10FFFF. On refusal p is left where it was.
inline bool readUtf8Sequence(const char *&p, const char *end, char32_t &code)
{
    const auto lead = static_cast<unsigned char>(*p);
    int length;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (end - p < length)
        return false;
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        if ((byte & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (byte & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    p += length;
    return true;
}

enum class NumberScan { Integral, Fractional, Invalid, LeadingZero };

// The extent of a number by the JSON grammar (p at '-' or a digit): Integral when it has
// neither fraction nor exponent. On Invalid or LeadingZero p is where the grammar broke.
inline NumberScan scanNumber(const char *&p, const char *end)
{
    const auto isDigit = [&p, end] { return p < end && *p >= '0' && *p <= '9'; };
    if (p < end && *p == '-')
        ++p;
    if (!isDigit())
        return NumberScan::Invalid;
    if (*p == '0') {
        ++p;
        if (isDigit())
            return NumberScan::LeadingZero;
    } else {
        while (isDigit())
            ++p;
    }
    NumberScan kind = NumberScan::Integral;
    if (p < end && *p == '.') {
        kind = NumberScan::Fractional;
        ++p;
        if (!isDigit())
            return NumberScan::Invalid;
        while (isDigit())
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        kind = NumberScan::Fractional;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!isDigit())
            return NumberScan::Invalid;
        while (isDigit())
            ++p;
    }
    return kind;
}

} // namespace tessaly::jsonlexing
