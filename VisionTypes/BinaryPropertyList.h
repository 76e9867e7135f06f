#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// A read-only view of a binary property list ("bplist00") that came from outside. Opening
// checks the header and the trailer; each object is then read in place, on demand, with every
// offset, length, count and reference checked against the bytes, so that a malformed list
// yields an invalid object rather than a read out of bounds. Nothing is built or copied here:
// how deep and how far to follow references is the caller's decision (a hostile list can
// reference one container from many places, or from itself).
class BinaryPropertyList {
public:
    enum class Kind {
        invalid, // malformed, out of bounds, or a type this reader does not know
        null,
        boolean,
        integer,
        real,
        date,
        data,
        asciiString,
        utf16String,
        uid,
        array,
        set,
        dictionary,
    };

    struct Object {
        Kind kind = Kind::invalid;
        bool boolean = false;
        // Integers of 1, 2 or 4 bytes are unsigned; 8 bytes are the signed 64-bit pattern;
        // of 16 bytes the low 64 bits are kept.
        int64_t integer = 0;
        double real = 0; // reals and dates
        // Elements of an array or set, entries of a dictionary, bytes of data, characters
        // of a string (UTF-16 code units for utf16String).
        uint64_t count = 0;
        // Data and string contents; for containers the reference slots (for a dictionary the
        // count key references, then the count value references).
        QByteArrayView bytes;

        bool isString() const { return kind == Kind::asciiString || kind == Kind::utf16String; }
        bool isContainer() const { return kind == Kind::array || kind == Kind::set || kind == Kind::dictionary; }
    };

    // Absent when the bytes are not a binary property list with a sound trailer and offset table.
    static std::optional<BinaryPropertyList> open(QByteArrayView bytes);

    uint64_t objectCount() const { return m_objectCount; }
    uint64_t topObject() const { return m_topObject; }

    // The object with the given index; invalid when the index or the object is malformed.
    Object object(uint64_t index) const;
    // The object index held in reference slot `slot` of a container object (for a dictionary,
    // slots [0, count) are keys and [count, 2 count) values). Absent when out of range.
    std::optional<uint64_t> reference(const Object &container, uint64_t slot) const;

    // The text of a string object (ASCII strings read as UTF-8, as writers treat them).
    static QString text(const Object &string);

private:
    QByteArrayView m_bytes;
    uint64_t m_objectCount = 0;
    uint64_t m_topObject = 0;
    uint64_t m_offsetTable = 0;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
};

} // namespace tessaly
