#pragma once

#include "Platform/Appearance/ColorScheme.h"

#include <QObject>

namespace tessaly {

// Where the desktop's light/dark preference comes from. colorSchemeChanged() is emitted only
// when the answer of colorScheme() changes. Main thread.
class AppearanceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AppearanceSource() override = default;

    virtual ColorScheme colorScheme() const = 0;

Q_SIGNALS:
    void colorSchemeChanged(tessaly::ColorScheme scheme);
};

} // namespace tessaly
