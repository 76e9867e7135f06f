#pragma once

#include "Core/ErrorDescription.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <span>
#include <utility>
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

// Works through `values` one chunk of at most sqlChunkSize at a time, in order: `call(chunk)`
// makes one database call for it (a read, or a write that is its own transaction) and is
// awaited; its result goes to `done(result, chunk)`. A chunk whose call throws goes to
// `failed(start, chunk, error)` with its first position and the error's description (for the
// log), and the next chunk goes on. The callables are awaited at once, so they may refer to
// the caller's locals.
template<class T, class Call, class Done, class Failed>
QCoro::Task<> forEachChunkCall(std::vector<T> values, Call call, Done done, Failed failed)
{
    for (size_t start = 0; start < values.size(); start += sqlChunkSize) {
        const size_t count = std::min(sqlChunkSize, values.size() - start);
        std::vector<T> chunk(values.begin() + std::ptrdiff_t(start), values.begin() + std::ptrdiff_t(start + count));
        auto calling = call(chunk);
        try {
            auto result = co_await std::move(calling);
            done(std::move(result), chunk);
        } catch (...) {
            failed(start, chunk, describeError(std::current_exception()));
        }
    }
}

} // namespace tessaly
