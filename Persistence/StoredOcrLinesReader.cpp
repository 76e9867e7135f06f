#include "Persistence/StoredOcrLinesReader.h"

#include "Core/JsonLexing.h"

#include <QString>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tessaly {

namespace {

// One pass over the bytes. Every method answers false for anything outside the stored shape;
// the caller then gives up on the whole text.
class Reader {
public:
    explicit Reader(QByteArrayView utf8)
        : m_p(utf8.data())
        , m_end(utf8.data() + utf8.size())
    {
    }

    bool readLines(std::vector<OCRLine> &lines)
    {
        skipSpace();
        if (!consume('['))
            return false;
        skipSpace();
        if (!consume(']')) {
            while (true) {
                skipSpace();
                OCRLine &line = lines.emplace_back();
                if (!readLine(line))
                    return false;
                skipSpace();
                if (consume(','))
                    continue;
                if (consume(']'))
                    break;
                return false;
            }
        }
        skipSpace();
        return m_p == m_end;
    }

private:
    bool readLine(OCRLine &line)
    {
        if (!consume('{'))
            return false;
        bool text = false;
        bool box = false;
        bool confidence = false;
        skipSpace();
        if (consume('}'))
            return false; // no keys: missing required ones
        while (true) {
            skipSpace();
            const std::optional<Key> key = readKey();
            if (!key)
                return false;
            skipSpace();
            if (!consume(':'))
                return false;
            skipSpace();
            switch (*key) {
            case Key::Text:
                if (text || !readString(line.text))
                    return false;
                text = true;
                break;
            case Key::BoundingBox:
                if (box || !readRect(line.boundingBox))
                    return false;
                box = true;
                break;
            case Key::Confidence: {
                double value = 0;
                if (confidence || !readNumber(value))
                    return false;
                // The float's decoder refuses a finite number beyond its range.
                if (std::fabs(value) > double(FLT_MAX))
                    return false;
                line.confidence = float(value);
                confidence = true;
                break;
            }
            }
            skipSpace();
            if (consume(','))
                continue;
            if (consume('}'))
                return text && box && confidence;
            return false;
        }
    }

    enum class Key { Text, BoundingBox, Confidence };

    // One of the three keys, written without escapes.
    std::optional<Key> readKey()
    {
        if (!consume('"'))
            return std::nullopt;
        const char *start = m_p;
        while (m_p < m_end && *m_p != '"' && *m_p != '\\')
            ++m_p;
        if (m_p == m_end || *m_p != '"')
            return std::nullopt;
        const QByteArrayView name(start, m_p - start);
        ++m_p;
        if (name == "text")
            return Key::Text;
        if (name == "boundingBox")
            return Key::BoundingBox;
        if (name == "confidence")
            return Key::Confidence;
        return std::nullopt;
    }

    // [[x, y], [width, height]] with exactly two numbers in each pair.
    bool readRect(Rect &rect)
    {
        if (!consume('['))
            return false;
        skipSpace();
        if (!readPair(rect.x, rect.y))
            return false;
        skipSpace();
        if (!consume(','))
            return false;
        skipSpace();
        if (!readPair(rect.width, rect.height))
            return false;
        skipSpace();
        return consume(']');
    }

    bool readPair(double &first, double &second)
    {
        if (!consume('['))
            return false;
        skipSpace();
        if (!readNumber(first))
            return false;
        skipSpace();
        if (!consume(','))
            return false;
        skipSpace();
        if (!readNumber(second))
            return false;
        skipSpace();
        return consume(']');
    }

    // A JSON number, read as parseJson reads it: an integer literal that fits as a 64-bit
    // integer (then widened, as the decoders widen it), anything else as a double. A number out
    // of a double's range, which it refuses or reads as zero, is left to it.
    bool readNumber(double &out)
    {
        const char *start = m_p;
        const jsonlexing::NumberScan scan = jsonlexing::scanNumber(m_p, m_end);
        if (scan != jsonlexing::NumberScan::Integral && scan != jsonlexing::NumberScan::Fractional)
            return false;
        const bool integral = scan == jsonlexing::NumberScan::Integral;
        if (integral) {
            int64_t value = 0;
            const auto result = std::from_chars(start, m_p, value);
            if (result.ec == std::errc() && result.ptr == m_p) {
                out = double(value);
                return true;
            }
            // Beyond int64: a double, as there.
        }
        const auto result = std::from_chars(start, m_p, out);
        return result.ec == std::errc() && result.ptr == m_p && std::isfinite(out);
    }

    // A string into UTF-16 in one pass: strict UTF-8 (no overlong forms, surrogates or values
    // beyond U+10FFFF), no raw control characters, the JSON escapes with paired surrogates.
    // A UTF-16 string never needs more units than its UTF-8 form has bytes.
    bool readString(QString &out)
    {
        if (!consume('"'))
            return false;
        // The bytes up to the closing quote bound the units: an escape or a multi-byte
        // sequence never gives more UTF-16 units than it has bytes.
        const char *scan = m_p;
        while (scan < m_end && *scan != '"')
            scan += *scan == '\\' ? 2 : 1;
        if (scan >= m_end)
            return false;
        out.resize(scan - m_p);
        char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
        char16_t *written = begin;
        while (true) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                out.truncate(written - begin);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c < 0x80 && c != '\\') {
                *written++ = c;
                ++m_p;
                continue;
            }
            char32_t code;
            if (c == '\\') {
                if (!readEscape(code))
                    return false;
            } else if (!readUtf8Sequence(code)) {
                return false;
            }
            if (code >= 0x10000) {
                *written++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
                *written++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                *written++ = char16_t(code);
            }
            if (m_p >= m_end)
                return false;
        }
    }

    bool readEscape(char32_t &code)
    {
        ++m_p; // '\\'
        if (m_p == m_end)
            return false;
        switch (*m_p++) {
        case '"':
            code = '"';
            return true;
        case '\\':
            code = '\\';
            return true;
        case '/':
            code = '/';
            return true;
        case 'b':
            code = '\b';
            return true;
        case 'f':
            code = '\f';
            return true;
        case 'n':
            code = '\n';
            return true;
        case 'r':
            code = '\r';
            return true;
        case 't':
            code = '\t';
            return true;
        case 'u': {
            if (!readHex4(code) || (code >= 0xDC00 && code <= 0xDFFF))
                return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                char32_t low;
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    return false;
                m_p += 2;
                if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            return true;
        }
        default:
            return false;
        }
    }

    bool readHex4(char32_t &out) { return m_end - m_p >= 4 && jsonlexing::readHex4(m_p, out); }

    bool readUtf8Sequence(char32_t &code) { return jsonlexing::readUtf8Sequence(m_p, m_end, code); }

    bool consume(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    const char *m_p;
    const char *const m_end;
};

} // namespace

std::optional<std::vector<OCRLine>> StoredOcrLinesReader::read(QByteArrayView utf8)
{
    std::vector<OCRLine> lines;
    if (!Reader(utf8).readLines(lines))
        return std::nullopt;
    return lines;
}

} // namespace tessaly
