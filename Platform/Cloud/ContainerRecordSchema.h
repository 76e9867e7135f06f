#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudRecord.h"

#include <QString>

namespace tessaly {

// The record types the container accepts, with the value kind of every key, and the rules for
// record names. A save that breaks them is refused whole with invalidArguments.
namespace ContainerRecordSchema {
// Non-empty UTF-8 of at most 255 bytes without NUL.
bool isValidRecordName(const QString &name);
// Every key the record assigns (a value or nil) is declared for its type, with the value's kind.
CloudResult<void> check(const CloudRecord &record);
// Whether queries may sort records of the type by the key.
bool isSortable(const QString &recordType, const QString &key);
} // namespace ContainerRecordSchema

} // namespace tessaly
