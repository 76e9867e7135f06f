#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tessaly {

// The canonical text of an id everywhere it is stored or exchanged: 36 characters,
// 8-4-4-4-12 hexadecimal groups, upper case, no braces.
QString uuidText(const QUuid &id);

// Reads the canonical form in either letter case. Braces, missing hyphens or any other
// length are refused, so a text that came from outside can be trusted as one path component.
std::optional<QUuid> parseUuid(QStringView text);

} // namespace tessaly
