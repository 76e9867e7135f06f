#include "tessaly/Intents/IntentInput.h"

#include "Core/Uuid.h"

namespace tessaly {

bool IntentInput::isValidQuery(const QString &text)
{
    if (text.size() > maxQueryLength)
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

std::optional<QUuid> IntentInput::parseId(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const std::optional<QUuid> id = parseUuid(text);
    if (!id || id->toString(QUuid::WithoutBraces).compare(text, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return id;
}

std::optional<std::vector<QUuid>> IntentInput::parseIds(const QStringList &texts)
{
    if (texts.size() > maxIds)
        return std::nullopt;
    std::vector<QUuid> ids;
    for (const QString &text : texts) {
        const std::optional<QUuid> id = parseId(text);
        if (!id)
            return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

} // namespace tessaly
