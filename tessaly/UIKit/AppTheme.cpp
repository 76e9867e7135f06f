/*
 * Holds the shared colour scheme and relays a followed source's changes to the widgets, signalling
 * only when the value differs.
 */
#include "tessaly/UIKit/AppTheme.h"

#include "Platform/Appearance/AppearanceSource.h"

namespace tessaly {

AppTheme &AppTheme::shared()
{
    static AppTheme *theme = new AppTheme;
    return *theme;
}

void AppTheme::setColorScheme(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT colorSchemeChanged(scheme);
}

void AppTheme::follow(AppearanceSource *source)
{
    disconnect(m_connection);
    m_source = source;
    if (!source)
        return;
    m_connection = connect(source, &AppearanceSource::colorSchemeChanged, this, &AppTheme::setColorScheme);
    // The connection reports later changes only, so the source's present scheme is taken over
    // here.
    setColorScheme(source->colorScheme());
}

} // namespace tessaly
