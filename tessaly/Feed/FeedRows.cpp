#include "tessaly/Feed/FeedRows.h"

namespace tessaly {

std::optional<QUuid> FeedRows::hoveredFeedRowID;
bool FeedRows::feedIsScrolling = false;

std::optional<QString> FeedRows::exportFileName(const Screenshot &screenshot)
{
    static const QString replaced = QStringLiteral("/:\\?%*|\"<>");
    QString name = screenshot.displayName();
    for (QChar &c : name) {
        if (replaced.contains(c) || c.category() == QChar::Other_Control || c.unicode() == 0)
            c = QLatin1Char('_');
    }
    for (QChar &c : name) {
        if (c != QLatin1Char('.'))
            break;
        c = QLatin1Char('_');
    }
    name.truncate(200);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace tessaly
