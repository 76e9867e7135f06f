#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QVariant>

namespace tessaly {

// The Settings portal's Read() answers a variant that holds the value's variant (older portals
// nest once more); unwrap every level down to the plain value.
inline QVariant unwrapPortalValue(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant inner;
        value.value<QDBusArgument>() >> inner;
        value = inner.variant();
    }
    return value;
}

} // namespace tessaly
