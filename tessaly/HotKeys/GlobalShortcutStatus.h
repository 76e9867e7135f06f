#pragma once

#include <QObject>
#include <QString>

namespace tessaly {

// How the program's global shortcuts reach it on this session, for the texts that tell the user:
// the settings' shortcut rows and the onboarding's shortcuts page. Where nothing binds them (a
// Wayland session whose portal offers no global shortcuts, or whose user declined the portal's
// dialog) those texts say which `tessaly` command to give a shortcut of the desktop's own.
// Main thread.
class GlobalShortcutStatus : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        // The program grabs its keys itself (X11).
        keyGrabs,
        // The desktop portal is asked; its dialog may be up.
        portalPending,
        portalBound,
        // The portal did not bind them: the user cancelled its dialog or it refused.
        portalNotBound,
        // Nothing binds global shortcuts on this session.
        none,
    };
    Q_ENUM(Kind)

    // The program's four shortcuts, by the id they carry on a desktop that names them.
    enum class Shortcut { fullScreen, region, interactive, panel };

    using QObject::QObject;

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    // Whether the user binds the shortcuts in the desktop's settings to our commands.
    bool needsDesktopBinding() const { return m_kind == Kind::portalNotBound || m_kind == Kind::none; }
    // Whether the program's own key choices (the digit pickers) mean anything here.
    bool keysChosenHere() const { return m_kind != Kind::none; }

    // "capture-region"
    static QString id(Shortcut shortcut);
    // "tessaly capture region": the command that does what the shortcut does.
    static QString command(Shortcut shortcut);
    // What a shortcut's row tells the user now; empty where the shortcut works as it reads.
    QString note(Shortcut shortcut) const;
    // The sentence that says which command to give a desktop shortcut.
    static QString bindSentence(Shortcut shortcut);

Q_SIGNALS:
    void changed();

private:
    Kind m_kind = Kind::keyGrabs;
};

} // namespace tessaly
