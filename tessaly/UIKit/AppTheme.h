#pragma once

#include "Platform/Appearance/ColorScheme.h"

#include <QObject>
#include <QPointer>

namespace tessaly {

class AppearanceSource;

// The colour scheme every surface of the kit draws in. The composition root hands it the
// desktop's preference (PortalAppearanceSource); until then, and in tests, it is light or what
// the test sets. Widgets repaint on colorSchemeChanged(). Main thread.
class AppTheme final : public QObject {
    Q_OBJECT
public:
    static AppTheme &shared();

    ColorScheme colorScheme() const { return m_scheme; }
    bool isDark() const { return m_scheme == ColorScheme::dark; }
    void setColorScheme(ColorScheme scheme);
    // Follows `source` from now on (null: stop following, keep the current scheme).
    void follow(AppearanceSource *source);

Q_SIGNALS:
    void colorSchemeChanged(tessaly::ColorScheme scheme);

private:
    AppTheme() = default;

    ColorScheme m_scheme = ColorScheme::light;
    QPointer<AppearanceSource> m_source;
    QMetaObject::Connection m_connection;
};

} // namespace tessaly
