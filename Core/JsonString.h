#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace tessaly {

// Appends text as a JSON string, quoted and escaped as writeJson() writes it: for formats that
// write a long list of strings straight into their bytes instead of building values first.
void appendJsonString(QByteArray &out, QStringView text, bool escapeSlashes = false);
// The same for text that is UTF-8 already; its bytes are copied as they are, so invalid UTF-8
// stays invalid (a caller with bytes of unknown encoding checks them first).
void appendJsonUtf8(QByteArray &out, QByteArrayView utf8, bool escapeSlashes = false);

} // namespace tessaly
