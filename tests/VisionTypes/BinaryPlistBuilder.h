/*
 * Collects encoded objects in index order and joins them into a binary property list with an
 * offset table and a trailer. Callers add leaves first, pass the returned indexes to containers,
 * then finish with the index of the root. References and claimed counts are written unchecked,
 * which is what makes broken lists possible. The derived builder holds its root entries back until
 * the end, so a test can still add to them.
 */
#pragma once

// Writes binary property lists object by object, so that tests can build what a regular
// writer never produces: one container referenced from many places or from itself, nesting
// tens of thousands deep, counts that claim more than the bytes hold.

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace tessaly::test {

// An index is a position in m_objects; objects are never removed or reordered, so indexes stay
// valid.
class BinaryPlistBuilder {
public:
    // Width in bytes of each reference inside a container. Higher bytes of an index are dropped,
    // so a width of 1 can address only the first 256 objects.
    explicit BinaryPlistBuilder(int referenceSize = 4)
        : m_referenceSize(referenceSize)
    {
    }

    // Adds an encoded object; returns its index.
    uint64_t add(QByteArray encoded)
    {
        m_objects.push_back(std::move(encoded));
        return m_objects.size() - 1;
    }
    // Reserves an index to fill later (for cycles); set() fills it.
    uint64_t reserve() { return add(QByteArray()); }
    // The index must come from an earlier add() or reserve(); it is not range-checked.
    void set(uint64_t index, QByteArray encoded) { m_objects[index] = std::move(encoded); }
    uint64_t size() const { return m_objects.size(); }

    uint64_t integer(int64_t value) { return add(encodeInteger(value)); }
    uint64_t real(double value)
    {
        uint64_t bits;
        // Copies the bit pattern, where a cast would convert the number.
        std::memcpy(&bits, &value, 8);
        return add(QByteArray(1, char(0x23)) + bigEndian(bits, 8));
    }
    uint64_t boolean(bool value) { return add(QByteArray(1, char(value ? 0x09 : 0x08))); }
    uint64_t string(const QByteArray &ascii) { return add(withCount(0x50, uint64_t(ascii.size())) + ascii); }
    uint64_t data(const QByteArray &bytes) { return add(withCount(0x40, uint64_t(bytes.size())) + bytes); }
    uint64_t array(const std::vector<uint64_t> &elements) { return add(encodeArray(elements)); }
    uint64_t dictionary(const std::vector<std::pair<uint64_t, uint64_t>> &entries)
    {
        return add(encodeDictionary(entries));
    }

    // claimedCount changes only the header; the body still holds the real elements. UINT64_MAX
    // stands for no override.
    QByteArray encodeArray(const std::vector<uint64_t> &elements, uint64_t claimedCount = UINT64_MAX) const
    {
        QByteArray out = withCount(0xA0, claimedCount == UINT64_MAX ? uint64_t(elements.size()) : claimedCount);
        for (uint64_t element : elements)
            out += bigEndian(element, m_referenceSize);
        return out;
    }
    QByteArray encodeDictionary(const std::vector<std::pair<uint64_t, uint64_t>> &entries) const
    {
        // The format puts all key references before all value references, so the pairs are walked
        // twice.
        QByteArray out = withCount(0xD0, uint64_t(entries.size()));
        for (const auto &entry : entries)
            out += bigEndian(entry.first, m_referenceSize);
        for (const auto &entry : entries)
            out += bigEndian(entry.second, m_referenceSize);
        return out;
    }

    // The whole list with `top` as its root.
    QByteArray finish(uint64_t top) const
    {
        QByteArray out("bplist00");
        std::vector<uint64_t> offsets;
        offsets.reserve(m_objects.size());
        for (const QByteArray &object : m_objects) {
            // Offsets count from the start of the list, header included, so the first object is at
            // 8.
            offsets.push_back(uint64_t(out.size()));
            out += object;
        }
        const uint64_t table = uint64_t(out.size());
        for (uint64_t offset : offsets)
            out += bigEndian(offset, 4);
        // The trailer takes 32 bytes: six zeros, the offset width, the reference width, then
        // object count, root index and table position in 8 bytes each. The offset width must match
        // the 4 used for the table above.
        out += QByteArray(6, '\0');
        out += char(4);
        out += char(m_referenceSize);
        out += bigEndian(m_objects.size(), 8);
        out += bigEndian(top, 8);
        out += bigEndian(table, 8);
        return out;
    }

    static QByteArray encodeInteger(int64_t value)
    {
        // Negative values need the 8-byte form because shorter integers are read as unsigned. So
        // 200 becomes 10 C8, and -1 becomes 13 followed by eight FF bytes.
        if (value >= 0 && value < 256)
            return QByteArray(1, char(0x10)) + bigEndian(uint64_t(value), 1);
        return QByteArray(1, char(0x13)) + bigEndian(uint64_t(value), 8);
    }

private:
    static QByteArray bigEndian(uint64_t value, int size)
    {
        QByteArray out(size, '\0');
        // Fills from the last byte backwards and drops what does not fit: 0x1234 gives 12 34 in
        // two bytes, but 34 in one.
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            out[i] = char(value & 0xFF);
        return out;
    }
    static QByteArray withCount(int type, uint64_t count)
    {
        // Counts up to 14 fit in the marker's low four bits; 15 there says that an integer object
        // with the count follows. Three elements give A3, twenty give AF 13 and then 20 in eight
        // bytes.
        if (count < 15)
            return QByteArray(1, char(type | int(count)));
        return QByteArray(1, char(type | 0x0F)) + QByteArray(1, char(0x13)) + bigEndian(count, 8);
    }

    int m_referenceSize;
    std::vector<QByteArray> m_objects;
};

// A builder with the payload's required keys already in place; `root()` gives the entries
// to which a test adds its own before finishing with the root dictionary.
class PayloadPlistBuilder : public BinaryPlistBuilder {
public:
    explicit PayloadPlistBuilder(int referenceSize = 4)
        : BinaryPlistBuilder(referenceSize)
    {
        const uint64_t emptyLines = array({});
        m_entries = {
            { string("version"), integer(1) },
            { string("ocrText"), string("text") },
            { string("osMajorVersion"), integer(26) },
            { string("appleIntelligenceAvailable"), boolean(true) },
            { string("ocrRecognitionLevel"), string("accurate") },
        };
        m_ocrLines = { string("ocrLines"), emptyLines };
    }

    // Only ocrLines is replaced. Putting another key that is already present, such as ocrText,
    // adds a second entry with the same key.
    void put(const QByteArray &key, uint64_t value)
    {
        if (key == "ocrLines")
            m_ocrLines.second = value;
        else
            m_entries.emplace_back(string(key), value);
    }

    // Adds the root dictionary as one more object, so every call makes the list longer.
    QByteArray finish()
    {
        std::vector<std::pair<uint64_t, uint64_t>> entries = m_entries;
        entries.push_back(m_ocrLines);
        return BinaryPlistBuilder::finish(dictionary(entries));
    }

private:
    std::vector<std::pair<uint64_t, uint64_t>> m_entries;
    std::pair<uint64_t, uint64_t> m_ocrLines;
};

} // namespace tessaly::test
