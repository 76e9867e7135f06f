#pragma once

// A settings window over its own settings file, with every call it makes into the program
// recorded: the analytics events, the login-item answers and the hot-key registrations.

#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsView.h"

#include <QMap>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tessaly::test {

struct SettingsHarness {
    struct Event {
        QString name;
        QMap<QString, QString> properties;
    };

    SettingsHarness()
        : defaults(temp.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat)
        , settings(defaults, nullptr, [] { return true; })
    {
    }

    SettingsContext context()
    {
        SettingsContext c;
        c.settings = &settings;
        c.track = [this](const QString &name, const QMap<QString, QString> &properties) {
            events.append({ name, properties });
        };
        c.isFeatureEnabled = [this](const QString &flag) { return flags.contains(flag); };
        c.setOpenAtLogin = [this](bool on) {
            calls.append(on ? QStringLiteral("login:on") : QStringLiteral("login:off"));
            return on ? loginItemAcceptsOn : loginItemAcceptsOff;
        };
        c.registerPanelHotKey = [this] {
            calls.append(QStringLiteral("panel:") + QString::number(settings.panelHotKeyCode()));
        };
        c.registerCaptureHotKeys = [this] {
            calls.append(QStringLiteral("capture:") + QString::number(settings.captureRegionKeyCode()));
        };
        c.windowPositionsGranted = windowPositionsGranted;
        c.shortcutStatus = shortcutStatus;
        return c;
    }

    SettingsView &view()
    {
        if (!window)
            window = std::make_unique<SettingsView>(context());
        return *window;
    }

    // Whether the desktop places windows where the program asks, as the view is told it.
    bool windowPositionsGranted = true;
    QTemporaryDir temp;
    QSettings defaults;
    AppSettings settings;
    QStringList flags;
    bool loginItemAcceptsOn = true;
    bool loginItemAcceptsOff = true;
    QList<Event> events;
    QStringList calls;
    // How the rows read the shortcuts' binding; the program's own key grabs when null.
    GlobalShortcutStatus *shortcutStatus = nullptr;
    std::unique_ptr<SettingsView> window;
};

} // namespace tessaly::test
