#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <optional>

namespace tessaly {

// A streamed answer, read snapshot by snapshot. Each snapshot is the whole answer generated so
// far, as an object whose property may still be missing or incomplete.
class LanguageModelResponseStream {
public:
    virtual ~LanguageModelResponseStream() = default;
    // The next snapshot, or absent when the answer is complete. Throws LanguageModelError when
    // the answer fails.
    virtual QCoro::Task<std::optional<QJsonObject>> next() = 0;
};

} // namespace tessaly
