#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace tessaly {

// One table recognised in an image: rows top to bottom, cells left to right. Rows may differ
// in length.
struct DocumentTable {
    std::vector<std::vector<QString>> rows;

    DocumentTable() = default;
    explicit DocumentTable(std::vector<std::vector<QString>> rows)
        : rows(std::move(rows))
    {
    }

    // Cells joined by tabs, rows by line feeds; nothing quoted or escaped, no trailing line
    // feed. The plain text of the table for copying, search and text generation.
    QString tabSeparatedText() const;
    // Whether some cell holds a letter or a digit. Noise the recogniser took for a table (rules,
    // dots, empty boxes) has none and is not shown as a table.
    bool hasReadableCell() const;

    JsonValue toJson() const;
    static Result<DocumentTable> fromJson(const JsonValue &json);

    friend bool operator==(const DocumentTable &a, const DocumentTable &b);
};

size_t qHash(const DocumentTable &table, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::DocumentTable> {
    size_t operator()(const tessaly::DocumentTable &table) const noexcept { return tessaly::qHash(table); }
};
