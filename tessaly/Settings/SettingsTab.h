#pragma once

#include "tessaly/UIKit/SymbolIcon.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace tessaly {

struct SettingsContext;

// The six tabs of the settings window, in sidebar order.
enum class SettingsTab { general, capture, syncStorage, libraryCleanup, dataPrivacy, aboutAccount };

// One tab: its stable id (for automation and tests), title, sidebar icon, and the factory of its
// page content (a column of cards; the window puts it in a scrolling page).
struct SettingsTabEntry {
    SettingsTab tab = SettingsTab::general;
    QString id;
    QString title;
    SymbolIcon icon = SymbolIcon::settingsGeneral;
    std::function<QWidget *(SettingsContext &)> makePage;
};

// The tabs of the window, always all six in order; no flag or missing service hides one.
QList<SettingsTabEntry> settingsTabs();

} // namespace tessaly
