#pragma once

#include "Platform/DesktopEntry/DesktopIntegration.h"

#include <QString>

namespace tessaly {

// The launcher entry "tessaly.desktop" in the user's XDG applications folder
// ($XDG_DATA_HOME/applications), with MimeType x-scheme-handler/tessaly and the image types,
// registered as the default handler of "tessaly:" links with `xdg-mime default`. Image types are
// claimed in the entry but never made the default: that stays the user's choice.
//
// The entry is rewritten only when its text differs, so a launch after the first costs one
// small read. xdg-mime runs as a child process that nobody waits for on the main thread.
class XdgDesktopIntegration : public DesktopIntegration {
public:
    static constexpr auto entryName = "tessaly.desktop";

    // `program`: the executable the entry runs. `xdgMime`: the xdg-mime program; empty looks it
    // up on PATH (without it only the entry is written).
    explicit XdgDesktopIntegration(QString program, QString applicationsDirectory = defaultApplicationsDirectory(),
        QString xdgMime = {});

    QCoro::Task<bool> install() override;

    static QString defaultApplicationsDirectory();
    QString entryPath() const;

private:
    QString m_program;
    QString m_applicationsDirectory;
    QString m_xdgMime;
};

} // namespace tessaly
