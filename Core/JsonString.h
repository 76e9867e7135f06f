#pragma once

#include <QByteArray>
#include <QStringView>

namespace tessaly {

// Appends text as a JSON string, quoted and escaped as writeJson() writes it: for formats that
// write a long list of strings straight into their bytes instead of building values first.
void appendJsonString(QByteArray &out, QStringView text, bool escapeSlashes = false);

} // namespace tessaly
