/*
 * Builds the English phrases a prompt carries for detected items: the list function asks the
 * single-item function for each phrase and keeps the first occurrence of each.
 */
#include "Intelligence/ScreenshotContext.h"

#include <QSet>

namespace tessaly {

QString ScreenshotContext::detectedDataEntry(DetectedDataItem::Kind kind, const QString &display)
{
    using Kind = DetectedDataItem::Kind;
    switch (kind) {
    case Kind::code:
        return QStringLiteral("a verification code");
    case Kind::password:
        return QStringLiteral("a password");
    case Kind::iban:
        return QStringLiteral("a bank account number");
    case Kind::link:
        return QStringLiteral("link: ") + display;
    case Kind::email:
        return QStringLiteral("email address: ") + display;
    case Kind::phone:
        return QStringLiteral("phone number: ") + display;
    case Kind::address:
        return QStringLiteral("postal address: ") + display;
    }
    return {};
}

std::vector<QString> ScreenshotContext::detectedDataEntries(const std::vector<DetectedDataItem> &items)
{
    std::vector<QString> entries;
    QSet<QString> used;
    for (const DetectedDataItem &item : items) {
        QString entry = detectedDataEntry(item.kind, item.display);
        // Kinds worded without their value collapse here: three codes give one "a verification
        // code", while links with different display texts stay separate.
        if (used.contains(entry))
            continue;
        // Insert before the move below, which leaves entry with unspecified content.
        used.insert(entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace tessaly
