/*
 * Turns JSON text into a JsonValue tree by recursive descent over one shared cursor, m_p, that
 * only moves forward. parseJson builds a Parser for one text and parseDocument reads a single
 * value from it; parseValue picks the reader by the first byte, and objects and arrays call back
 * into it for what they hold. A reader returns true with its result in out and the cursor just
 * past what it read, or false once fail has recorded a message. That false passes straight up, and
 * parseDocument joins the message with the place where the cursor stopped.
 */
#include "Core/Json.h"

#include "Core/JsonLexing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessaly {

namespace {

// A strict RFC 8259 reader over a byte buffer. Every read checks the bounds; nesting is
// bounded so outside input cannot exhaust the stack.
class Parser {
public:
    // The text is not copied, so its bytes must outlive the parser. Reading starts wherever m_p
    // stands, so one Parser serves one text.
    Parser(QByteArrayView text, int maxDepth)
        : m_p(text.data())
        , m_end(text.data() + text.size())
        , m_begin(text.data())
        , m_maxDepth(maxDepth)
    {
    }

    Result<JsonValue> parseDocument();

private:
    bool parseValue(JsonValue &out, int depth);
    bool parseObject(JsonValue &out, int depth);
    bool parseArray(JsonValue &out, int depth);
    bool parseString(QString &out);
    bool parseNumber(JsonValue &out);
    bool parseLiteral(const char *word, JsonValue value, JsonValue &out);
    bool parseHex4(char32_t &out);
    bool appendUtf8Sequence(std::u32string &out);
    void skipSpace();
    bool fail(const char *what);

    const char *m_p;
    const char *const m_end;
    const char *const m_begin;
    const int m_maxDepth;
    // Points at string literals, so nothing is owned. Null until the first failure.
    const char *m_error = nullptr;
};

// Returns false so that a reader can fail in one statement. The first message is kept, as it
// belongs to the place where the cursor stopped.
bool Parser::fail(const char *what)
{
    if (!m_error)
        m_error = what;
    return false;
}

void Parser::skipSpace()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
        ++m_p;
}

Result<JsonValue> Parser::parseDocument()
{
    JsonValue value;
    skipSpace();
    if (parseValue(value, 0)) {
        skipSpace();
        if (m_p == m_end)
            return value;
        fail("unexpected text after the value");
    }
    // Each failing path has gone through fail, so m_error is set here. The offset counts bytes,
    // not characters: for [1,] it is 3, the ']' found where a value had to start.
    return makeError(
        QStringLiteral("parseJson: %1 at offset %2").arg(QString::fromLatin1(m_error)).arg(m_p - m_begin));
}

// Expects leading space to be skipped already and leaves trailing space to the caller. depth is
// the number of containers around the value, and only '{' and '[' raise it: with a maxDepth of 1,
// [1] parses and [[1]] fails.
bool Parser::parseValue(JsonValue &out, int depth)
{
    if (m_p == m_end)
        return fail("unexpected end of input");
    switch (*m_p) {
    case '{':
        return parseObject(out, depth + 1);
    case '[':
        return parseArray(out, depth + 1);
    case '"': {
        QString text;
        if (!parseString(text))
            return false;
        out = JsonValue(std::move(text));
        return true;
    }
    case 't':
        return parseLiteral("true", JsonValue(true), out);
    case 'f':
        return parseLiteral("false", JsonValue(false), out);
    case 'n':
        return parseLiteral("null", JsonValue(), out);
    default:
        if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
            return parseNumber(out);
        return fail("unexpected character");
    }
}

// Compares byte by byte, so a mismatch is reported at the byte that differs. What follows the word
// is not looked at: for truex the literal succeeds and the caller stops at the x.
bool Parser::parseLiteral(const char *word, JsonValue value, JsonValue &out)
{
    for (const char *w = word; *w; ++w, ++m_p) {
        if (m_p == m_end || *m_p != *w)
            return fail("invalid literal");
    }
    out = std::move(value);
    return true;
}

bool Parser::parseObject(JsonValue &out, int depth)
{
    // Tested before the members are read, since each of them may recurse again; this is what
    // bounds the stack.
    if (depth > m_maxDepth)
        return fail("nesting too deep");
    ++m_p; // '{'
    JsonValue object = JsonValue::object();
    skipSpace();
    // The empty object is settled here so that the loop can demand a key on each round, which also
    // refuses a comma right before '}'.
    if (m_p < m_end && *m_p == '}') {
        ++m_p;
        out = std::move(object);
        return true;
    }
    while (true) {
        skipSpace();
        if (m_p == m_end || *m_p != '"')
            return fail("expected a key");
        QString key;
        if (!parseString(key))
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return fail("expected ':'");
        ++m_p;
        skipSpace();
        JsonValue value;
        if (!parseValue(value, depth))
            return false;
        // The repeated key keeps its first position: {"a":1,"b":2,"a":3} gives a = 3, then b = 2.
        object.insert(std::move(key), std::move(value)); // a repeated key: the last one wins
        skipSpace();
        if (m_p == m_end)
            return fail("unterminated object");
        if (*m_p == ',') {
            ++m_p;
            continue;
        }
        if (*m_p == '}') {
            ++m_p;
            out = std::move(object);
            return true;
        }
        return fail("expected ',' or '}'");
    }
}

bool Parser::parseArray(JsonValue &out, int depth)
{
    if (depth > m_maxDepth)
        return fail("nesting too deep");
    ++m_p; // '['
    JsonValue::Array elements;
    skipSpace();
    // An empty array must be caught before the loop, because parseValue refuses a ']'. That same
    // refusal rejects a trailing comma.
    if (m_p < m_end && *m_p == ']') {
        ++m_p;
        out = JsonValue(std::move(elements));
        return true;
    }
    while (true) {
        skipSpace();
        JsonValue value;
        if (!parseValue(value, depth))
            return false;
        elements.push_back(std::move(value));
        skipSpace();
        if (m_p == m_end)
            return fail("unterminated array");
        if (*m_p == ',') {
            ++m_p;
            continue;
        }
        if (*m_p == ']') {
            ++m_p;
            out = JsonValue(std::move(elements));
            return true;
        }
        return fail("expected ',' or ']'");
    }
}

// readHex4 takes four bytes without knowing where the buffer ends, so the length is checked here
// first.
bool Parser::parseHex4(char32_t &out)
{
    if (m_end - m_p < 4)
        return fail("truncated \\u escape");
    if (!jsonlexing::readHex4(m_p, out))
        return fail("invalid \\u escape");
    return true;
}

// Decodes one multi-byte UTF-8 sequence, refusing overlong forms, surrogates and values
// beyond U+10FFFF.
bool Parser::appendUtf8Sequence(std::u32string &out)
{
    char32_t code;
    if (!jsonlexing::readUtf8Sequence(m_p, m_end, code))
        return fail("invalid UTF-8");
    out.push_back(code);
    return true;
}

// Collects code points, so that raw UTF-8, short escapes and surrogate pairs meet in one form, and
// converts them once at the closing quote. out is written only on success.
bool Parser::parseString(QString &out)
{
    ++m_p; // '"'
    std::u32string text;
    while (true) {
        if (m_p == m_end)
            return fail("unterminated string");
        // Unsigned, because where char is signed the bytes from 0x80 up would be negative and be
        // taken for control characters.
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            ++m_p;
            out = QString::fromUcs4(text.data(), qsizetype(text.size()));
            return true;
        }
        if (c < 0x20)
            return fail("control character in string");
        // The cursor must still be on the lead byte for the decoder, so this comes before the
        // ++m_p of the ASCII path.
        if (c >= 0x80) {
            if (!appendUtf8Sequence(text))
                return false;
            continue;
        }
        ++m_p;
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        if (m_p == m_end)
            return fail("unterminated string");
        const char escape = *m_p++;
        switch (escape) {
        case '"':
            text.push_back('"');
            break;
        case '\\':
            text.push_back('\\');
            break;
        case '/':
            text.push_back('/');
            break;
        case 'b':
            text.push_back('\b');
            break;
        case 'f':
            text.push_back('\f');
            break;
        case 'n':
            text.push_back('\n');
            break;
        case 'r':
            text.push_back('\r');
            break;
        case 't':
            text.push_back('\t');
            break;
        case 'u': {
            char32_t unit;
            if (!parseHex4(unit))
                return false;
            // A low surrogate is valid only right after a high one, and the branch below consumes
            // such a pair whole, so one met here stands alone.
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return fail("unpaired surrogate escape");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                char32_t low;
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    return fail("unpaired surrogate escape");
                m_p += 2;
                if (!parseHex4(low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail("unpaired surrogate escape");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            text.push_back(unit);
            break;
        }
        default:
            return fail("invalid escape");
        }
    }
}

// The decimal exponent of the first significant digit of a well-formed JSON number
// (saturating): negative exactly when the magnitude is below 1.
long decimalMagnitude(const char *p, const char *end)
{
    if (*p == '-')
        ++p;
    long integerDigits = 0;
    bool seenSignificant = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        seenSignificant = seenSignificant || *p != '0';
        if (seenSignificant)
            ++integerDigits;
    }
    // 123 gives 2. With no significant digit before the point this is -1, which the first
    // significant digit of the fraction replaces.
    long magnitude = integerDigits - 1;
    if (p < end && *p == '.') {
        long zeros = 0;
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            // Zeros count only up to the first significant digit: 0.001 has two of them, so its
            // magnitude is -3.
            if (!seenSignificant && *p == '0')
                ++zeros;
            else if (!seenSignificant)
                seenSignificant = true, magnitude = -(zeros + 1);
        }
    }
    if (!seenSignificant)
        return -1; // zero
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        long exponent = 0;
        // The cap keeps a long run of exponent digits from overflowing, while the loop still walks
        // over all of them.
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), 100000L);
        // For 0.001e2 this is -3 + 2 = -1, matching its value of 0.1.
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

bool Parser::parseNumber(JsonValue &out)
{
    // scanNumber moves m_p past the number, so start to m_p is exactly the text that both
    // conversions below must consume.
    const char *start = m_p;
    const jsonlexing::NumberScan scan = jsonlexing::scanNumber(m_p, m_end);
    if (scan == jsonlexing::NumberScan::Invalid)
        return fail("invalid number");
    if (scan == jsonlexing::NumberScan::LeadingZero)
        return fail("leading zero in number");
    const bool integral = scan == jsonlexing::NumberScan::Integral;
    // Trying int64 first keeps large integers exact: 9007199254740993 would be rounded as a
    // double. 9223372036854775808 is one past the range and falls through.
    if (integral) {
        int64_t value = 0;
        const auto result = std::from_chars(start, m_p, value);
        if (result.ec == std::errc() && result.ptr == m_p) {
            out = JsonValue(value);
            return true;
        }
        // Beyond int64: read as a double below.
    }
    double value = 0;
    const auto result = std::from_chars(start, m_p, value);
    // from_chars reports overflow and underflow with the same error and leaves value unchanged, so
    // the text has to decide: 1e400 has magnitude 400 and is refused, 1e-400 has -400 and becomes
    // zero.
    if (result.ec == std::errc::result_out_of_range) {
        // Either too large (refused: it has no finite value) or too small (it is zero).
        const bool tiny = decimalMagnitude(start, m_p) < 0;
        if (!tiny)
            return fail("number out of range");
        // The sign survives the underflow: -1e-400 gives -0.0.
        out = JsonValue(*start == '-' ? -0.0 : 0.0);
        return true;
    }
    if (result.ec != std::errc() || result.ptr != m_p || !std::isfinite(value))
        return fail("number out of range");
    out = JsonValue(value);
    return true;
}

} // namespace

Result<JsonValue> parseJson(QByteArrayView utf8, int maxDepth)
{
    return Parser(utf8, maxDepth).parseDocument();
}

} // namespace tessaly
