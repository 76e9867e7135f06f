#pragma once

#include <QMap>
#include <QString>

namespace tessaly {

// Removes personal data from everything telemetry sends: user names in home-folder paths,
// device and temporary-folder paths, e-mail addresses; drops properties that carry screenshot
// content; bounds every value's length. Pure and callable from any thread.
class EventRedactor {
public:
    static constexpr int defaultMaxLength = 200;

    // Redacts, then keeps at most maxLength user-perceived characters, marking a cut with "…".
    static QString redact(const QString &text, int maxLength = defaultMaxLength);
    // Leaves out content-carrying properties and redacts the values of the others; keys unchanged.
    static QMap<QString, QString> redact(const QMap<QString, QString> &properties);
};

} // namespace tessaly
