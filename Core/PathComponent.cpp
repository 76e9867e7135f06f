#include "Core/PathComponent.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>

namespace tessaly {

bool isSinglePathComponent(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

namespace {

// Canonical components of an absolute form of path: the longest existing prefix is resolved
// by the file system, the rest is applied as written (it has no symlinks, since it does not
// exist). Empty on failure.
QStringList canonicalComponents(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return {};
    QStringList pending;
    // Walk up to the deepest part that exists; remember the rest as written.
    QStringList raw = QFileInfo(path).absoluteFilePath().split(u'/', Qt::SkipEmptyParts);
    QString canonical;
    while (true) {
        const QString candidate = QLatin1Char('/') + raw.join(u'/');
        canonical = QFileInfo(candidate).canonicalFilePath();
        if (!canonical.isEmpty() || raw.isEmpty())
            break;
        pending.prepend(raw.takeLast());
    }
    if (canonical.isEmpty())
        canonical = QStringLiteral("/");
    QStringList components = canonical.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : pending) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!components.isEmpty())
                components.removeLast();
            continue;
        }
        components.append(part);
    }
    return components;
}

bool componentsInside(const QStringList &inner, const QStringList &outer)
{
    if (inner.size() <= outer.size())
        return false;
    for (qsizetype i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i])
            return false;
    }
    return true;
}

} // namespace

bool isInsideFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return componentsInside(canonicalComponents(path), canonicalComponents(folder));
}

CanonicalFolder::CanonicalFolder(const QString &folder)
    : m_valid(!folder.isEmpty())
    , m_folder(folder)
    , m_components(m_valid ? canonicalComponents(folder) : QStringList {})
{
}

bool CanonicalFolder::holdsDirectly(const QString &path) const
{
    if (!m_valid)
        return false;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0 || QStringView(path).left(slash) != m_folder || !isSinglePathComponent(QStringView(path).mid(slash + 1)))
        return false;
    // The folder resolves as it did when it was made canonical, the name adds itself as written
    // unless it is a symlink, which may lead anywhere.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return !S_ISLNK(status.st_mode);
    return errno == ENOENT;
}

QStringList CanonicalFolder::canonicalPath(const QString &path)
{
    return canonicalComponents(path);
}

bool CanonicalFolder::contains(const QStringList &pathComponents) const
{
    return m_valid && componentsInside(pathComponents, m_components);
}

} // namespace tessaly
