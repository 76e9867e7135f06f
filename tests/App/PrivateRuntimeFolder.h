#pragma once
// A private XDG_RUNTIME_DIR for one test, so the program's private temporary folder (drag,
// share and clipboard exports) lies in a temporary folder; and a file's bytes.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace tessaly::test {

struct PrivateRuntimeFolder {
    PrivateRuntimeFolder()
        : previous(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    }
    ~PrivateRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", previous); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    QByteArray previous;
};

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tessaly::test
