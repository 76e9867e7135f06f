#pragma once

#include "tessaly/Shell/StatusMenu.h"

#include <QObject>

namespace tessaly {

// The status item on the desktop: an icon in the system tray with a badge for the title, a
// tooltip, an accessible name and a menu built afresh each time it opens. Main thread.
class StatusItemView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusItemView() override = default;

    // Whether a tray host is there to show the item now.
    virtual bool canInstall() const = 0;
    virtual void install() = 0;
    virtual bool isInstalled() const = 0;
    virtual void setTexts(const StatusMenu::Texts &texts) = 0;
    // The rows of the menu that is about to open.
    virtual void setMenu(const QList<StatusMenuEntry> &entries) = 0;

Q_SIGNALS:
    // A left click (activate) on the icon.
    void clicked();
    // The menu is about to open: the receiver calls setMenu() at once.
    void menuAboutToShow();
    void triggered(StatusMenuAction action);
};

} // namespace tessaly
