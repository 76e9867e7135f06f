#include "Intelligence/DetectedDataItem.h"

namespace tessaly {

QString DetectedDataItem::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::code:
        return QStringLiteral("code");
    case Kind::password:
        return QStringLiteral("password");
    case Kind::iban:
        return QStringLiteral("iban");
    case Kind::link:
        return QStringLiteral("link");
    case Kind::email:
        return QStringLiteral("email");
    case Kind::phone:
        return QStringLiteral("phone");
    case Kind::address:
        return QStringLiteral("address");
    }
    return {};
}

std::optional<DetectedDataItem::Kind> DetectedDataItem::kindFromRawValue(QStringView raw)
{
    for (Kind kind : allKinds) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace tessaly
