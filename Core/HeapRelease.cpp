#include "Core/HeapRelease.h"

#include <QFile>

#include <malloc.h>

namespace tessaly {

void releaseFreeHeapMemory()
{
    malloc_trim(0);
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace tessaly
