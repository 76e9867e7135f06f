#include "Persistence/ContentKeys.h"

namespace tessaly {

// Placeholder bodies: the real keys replace them.

int64_t contentKey(const QUuid &, const QByteArray &) { return 0; }

int64_t indexContentKey(const QUuid &, const QByteArray &, const std::optional<QDateTime> &, const std::optional<QString> &)
{
    return 0;
}

int64_t indexContentKey(const Screenshot &shot)
{
    return indexContentKey(shot.id(), shot.sha256, shot.editedAt, annotationsJSONString(shot));
}

QString redactionAnnotationsJSON(const std::optional<QString> &) { return QString(); }

std::optional<QString> annotationsJSONString(const Screenshot &) { return std::nullopt; }

} // namespace tessaly
