#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <variant>

namespace tessaly {

// One value of the cloud key-value store. The alternatives are the types the store keeps
// apart: a value written as one type never reads back as another.
using CloudValue = std::variant<QString, int64_t, bool, QDateTime, QStringList, QByteArray>;

} // namespace tessaly
