#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace tessaly {

// Lists of ids or keys are queried in chunks, one statement per chunk with one "?" per value,
// so that no statement comes near SQLite's limit on bound parameters.
inline constexpr size_t sqlChunkSize = 900;

// Calls f with consecutive chunks of at most sqlChunkSize values, in the given order. An empty
// list makes no call.
template<class T, class F>
void forEachSqlChunk(const std::vector<T> &values, F &&f)
{
    for (size_t start = 0; start < values.size(); start += sqlChunkSize) {
        const size_t count = std::min(sqlChunkSize, values.size() - start);
        f(std::span<const T>(values.data() + start, count));
    }
}

} // namespace tessaly
