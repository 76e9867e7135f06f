/*
 * Empties the borrowed QSettings, flushes it and turns an error status into an exception.
 */
#include "tessaly/Store/SettingsDomainWipe.h"

#include <QSettings>

#include <stdexcept>

namespace tessaly {

SettingsDomainWipe::SettingsDomainWipe(QSettings &settings)
    : m_settings(settings)
{
}

void SettingsDomainWipe::removePersistentDomain()
{
    m_settings.clear();
    // clear() alone may leave the write pending, so status() is read after this.
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw std::runtime_error("the settings file " + m_settings.fileName().toStdString() + " cannot be written");
}

} // namespace tessaly
