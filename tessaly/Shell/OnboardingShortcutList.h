#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"

#include <QList>
#include <QString>
#include <QTreeWidget>

namespace tessaly {

// The onboarding's list of the capture shortcuts, with the key bindings the user has now. A
// list the keyboard can walk (arrows, Home, End); each row is read out as "Capture Region,
// Ctrl+Shift+5". A capture without a shortcut names the tray menu instead.
class OnboardingShortcutList : public QTreeWidget {
    Q_OBJECT
public:
    struct Row {
        QString title;
        QString keys; // as the desktop writes them, or where the capture is found instead
    };

    explicit OnboardingShortcutList(QWidget *parent = nullptr);

    // The rows for these digits, in the menu's order.
    static QList<Row> rows(const HotKeyConfig::CaptureDigits &digits);
    void setDigits(const HotKeyConfig::CaptureDigits &digits);
};

} // namespace tessaly
