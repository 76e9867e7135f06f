#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace tessaly {

// The checks every request from outside passes, on the command line and again in the running
// program (a D-Bus caller need not be our command line).
struct IntentInput {
    static constexpr int maxQueryLength = 1000;
    static constexpr int maxIds = 256;

    // Not longer than maxQueryLength, no control characters (tabs, line breaks included).
    static bool isValidQuery(const QString &text);
    // A UUID in its canonical 36-character form, any case; nothing else.
    static std::optional<QUuid> parseId(const QString &text);
    // Every text a UUID and at most maxIds of them; absent otherwise.
    static std::optional<std::vector<QUuid>> parseIds(const QStringList &texts);
};

} // namespace tessaly
