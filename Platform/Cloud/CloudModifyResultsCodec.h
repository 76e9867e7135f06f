#pragma once

#include "Platform/Cloud/CloudDatabase.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace tessaly {

// The stored result of a long-lived modify, in our own versioned binary form, written in the
// transaction of the operation's effects so that a re-run after a crash finds it. Assets keep
// their digest and size; decode() names their files through pathFor. Anything it did not write
// (garbage, a cut copy, a later version) decodes to nothing.
namespace CloudModifyResultsCodec {
QByteArray encode(const CloudModifyResults &results);
std::optional<CloudModifyResults> decode(
    const QByteArray &bytes, const std::function<QString(const QByteArray &)> &pathFor);
} // namespace CloudModifyResultsCodec

} // namespace tessaly
