#pragma once

#include <QByteArray>
#include <QSettings>

namespace tessaly {

// A QSettings format that stores its keys as one JSON object, for files that hold long lists and
// are rewritten often. QSettings' ini writer escapes every character through allocations of its
// own: a sync of 800 kB of record names takes about 25 ms of CPU that way, and about 5 ms in this
// format, most of it the file's creation and flush.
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
