#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace tessaly::test {

// One server-sent event of a streamed chat completion carrying `content`, as model servers
// frame it.
inline QByteArray chatCompletionDeltaEvent(const QString &content)
{
    const QJsonObject choice { { "delta", QJsonObject { { "content", content } } } };
    return "data: "
        + QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact)
        + "\n\n";
}

} // namespace tessaly::test
