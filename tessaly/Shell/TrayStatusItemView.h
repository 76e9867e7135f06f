#pragma once

#include "tessaly/Shell/StatusItemView.h"

#include <QIcon>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tessaly {

// The status item as a QSystemTrayIcon (StatusNotifierItem or XEmbed, whichever the desktop
// hosts) with a QMenu. A tray cannot show a text title, so the title's count is drawn as a badge
// into the icon.
class TrayStatusItemView : public StatusItemView {
    Q_OBJECT
public:
    explicit TrayStatusItemView(QObject *parent = nullptr);
    ~TrayStatusItemView() override;

    bool canInstall() const override;
    void install() override;
    bool isInstalled() const override;
    void setTexts(const StatusMenu::Texts &texts) override;
    void setMenu(const QList<StatusMenuEntry> &entries) override;

    // The glyph with the title drawn as a badge in its corner (no badge for an empty title).
    static QIcon badgedIcon(const QString &title);
    QMenu *menu() const { return m_menu.get(); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QString m_title;
};

} // namespace tessaly
