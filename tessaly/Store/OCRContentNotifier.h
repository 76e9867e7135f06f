#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tessaly {

class AppDatabase;

// Announces data found in a screenshot's recognised text (codes, links, addresses) once per
// screenshot, when the user allows such notices. The library store hands it the redaction-safe
// text of every index result it records, so nothing that lies under a redaction is announced.
class OCRContentNotifier {
public:
    virtual ~OCRContentNotifier() = default;
    // Main thread; returns at once. Does nothing for an absent or empty text.
    virtual void notifyIfNeeded(const QUuid &id, const std::optional<QString> &text, AppDatabase &database)
        = 0;
};

} // namespace tessaly
