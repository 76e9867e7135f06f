#pragma once

#include <QSet>
#include <QString>

#include <optional>

// Generated names are file-style words joined by underscores and may carry date or time
// tokens as words of their own. The sanitiser removes those tokens and reports when nothing
// else is left. Name generation, display names and notifications all clean names with it.
namespace tessaly::GeneratedNameSanitizer {

// The lower-case month names and abbreviations that count as date words, built once.
const QSet<QString> &monthWords();

// The cleaned name, or absent when the input is empty or every part of it is removed. A name
// without any numeric character comes back unchanged, underscores and all.
std::optional<QString> sanitize(const QString &name);

} // namespace tessaly::GeneratedNameSanitizer
