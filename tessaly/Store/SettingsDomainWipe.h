#pragma once

#include "tessaly/Store/LibraryWipeServices.h"

class QSettings;

namespace tessaly {

// The wipe's removal of the program's own settings, over the settings store that AppSettings
// reads: every key goes and the file is written at once. Throws when the store cannot be
// written, so that the wipe reports the failure.
class SettingsDomainWipe : public LibraryWipeServices::SettingsDomain {
public:
    explicit SettingsDomainWipe(QSettings &settings);
    void removePersistentDomain() override;

private:
    QSettings &m_settings;
};

} // namespace tessaly
