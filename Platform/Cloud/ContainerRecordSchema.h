#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudRecord.h"

#include <QString>

#include <map>

namespace tessaly {

// The record types the container accepts, with the value kind of every key, and the rules for
// record names. A save that breaks them is refused whole with invalidArguments.
namespace ContainerRecordSchema {
// A record type: the value kind of each of its keys.
using Fields = std::map<QString, CloudFieldKind>;
using Types = std::map<QString, Fields>;

// Non-empty UTF-8 of at most 255 bytes without NUL.
bool isValidRecordName(const QString &name);
// Every key the record assigns (a value or nil) is declared for its type, with the value's kind.
// `extra` declares types besides the program's own (never one of the program's names).
CloudResult<void> check(const CloudRecord &record, const Types &extra = {});
// Whether queries may sort records of the type by the key.
bool isSortable(const QString &recordType, const QString &key);
} // namespace ContainerRecordSchema

} // namespace tessaly
