#pragma once

// The Settings window as the program opens it from the tray, for tests that go through the real
// composition root.

#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/TrayApplication.h"

#include <QApplication>
#include <QScrollArea>
#include <QString>
#include <QWidget>

namespace tessaly::test {

// Opens (or raises) the tray's Settings window on the given tab; null when no window shows.
inline SettingsView *openSettings(TrayApplication &app, SettingsTab tab)
{
    app.delegate()->openSettings();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != QLatin1String("tessalySettingsWindow"))
            continue;
        if (auto *view = widget->findChild<SettingsView *>()) {
            view->state().setSelectedTab(tab);
            return view;
        }
    }
    return nullptr;
}

// A control of the tab's page by type and, where given, object name.
template<class W>
W *child(SettingsView &view, SettingsTab tab, const QString &name = {})
{
    return view.page(tab)->widget()->findChild<W *>(name);
}

} // namespace tessaly::test
