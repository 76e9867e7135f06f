#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>

namespace tessaly {

// Names and keys in our binary archives (system fields, stored values): UTF-8 with a length
// prefix. A name longer than any we write is refused rather than read into memory.
constexpr qsizetype kCloudStreamMaxNameBytes = 1024;

inline void writeCloudText(QDataStream &out, const QString &text)
{
    out << text.toUtf8();
}

inline bool readCloudText(QDataStream &in, QString &text)
{
    QByteArray bytes;
    in >> bytes;
    if (in.status() != QDataStream::Ok || bytes.size() > kCloudStreamMaxNameBytes)
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

} // namespace tessaly
