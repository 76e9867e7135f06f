#pragma once

#include "Platform/LoginItem/LoginItemRegistry.h"

namespace tessaly {

// The login item as an XDG autostart entry, "tessaly.desktop" in $XDG_CONFIG_HOME/autostart.
//
// No entry: not registered. An entry the user switched off in the session settings
// ("Hidden=true", or "X-GNOME-Autostart-enabled=false"): requires approval, left alone by the
// launch's reconciliation just as on the original platform. Any other entry: enabled.
class XdgAutostartLoginItem : public LoginItemRegistry {
public:
    static constexpr auto entryName = "tessaly.desktop";

    explicit XdgAutostartLoginItem(QString program, QString autostartDirectory = defaultAutostartDirectory());

    LoginItemStatus status() const override;
    QString registerItem() override;
    QString unregisterItem() override;

    static QString defaultAutostartDirectory();
    QString entryPath() const;

private:
    QString m_program;
    QString m_directory;
};

} // namespace tessaly
