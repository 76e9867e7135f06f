#pragma once

#include <QByteArray>
#include <QSettings>

namespace tessaly {

// A QSettings format that stores its keys as one JSON object. QSettings' ini writer escapes
// every character through allocations of its own (about 30 ms for a megabyte of text); this one
// writes the same values a hundred times faster, for files that hold long lists and are
// rewritten often.
//
// Values keep their type:
//   string -> JSON string              string list -> array of strings
//   bool, integers, finite doubles     -> JSON bool or number (numbers read back as integer or double)
//   date-time -> {"@dateTime": ISO-8601 with milliseconds}
//   byte array -> {"@bytes": its text} when it is UTF-8, else {"@base64": ...}
//   invalid -> null
// Other types cannot be written: the sync fails and QSettings::status() says so. A file that is
// not such an object reads as empty, with QSettings::FormatError.
QSettings::Format jsonSettingsFormat();

// The bytes the format writes for one map, and its reading of them (exposed for tests).
QByteArray writeJsonSettings(const QSettings::SettingsMap &map, bool *ok);
bool readJsonSettings(const QByteArray &bytes, QSettings::SettingsMap &map);

} // namespace tessaly
