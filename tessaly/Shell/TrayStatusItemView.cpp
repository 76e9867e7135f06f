/*
 * Shows the status item in the desktop's tray, painting the count into the icon and turning menu
 * entries into QMenu actions. Nothing exists on the desktop until install() makes the menu and the
 * icon; a title set earlier is kept and drawn then, while menu entries set earlier are dropped.
 * Clicks, the menu's opening and chosen entries leave as signals of the base class, so what they
 * lead to is decided by whoever listens.
 */
#include "tessaly/Shell/TrayStatusItemView.h"

#include "tessaly/UIKit/AppIcon.h"

#include <QAccessible>
#include <QFont>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

namespace tessaly {

namespace {
// Themed icons standing in for the symbols of the menu rows.
QIcon iconForSymbol(const QString &symbol)
{
    // Keys are the symbol names the menu entries carry, values are freedesktop-style theme icon
    // names. A symbol not listed here looks up an empty name, so a new menu symbol needs a row of
    // its own.
    static const QHash<QString, QString> themed {
        { QStringLiteral("viewfinder"), QStringLiteral("select-rectangular") },
        { QStringLiteral("display"), QStringLiteral("video-display") },
        { QStringLiteral("macwindow"), QStringLiteral("window") },
        { QStringLiteral("camera.viewfinder"), QStringLiteral("camera-photo") },
        { QStringLiteral("scroll"), QStringLiteral("go-down") },
        { QStringLiteral("keyboard"), QStringLiteral("input-keyboard") },
        { QStringLiteral("arrow.up.forward.app"), QStringLiteral("window-new") },
        { QStringLiteral("trash"), QStringLiteral("user-trash") },
        { QStringLiteral("lock.fill"), QStringLiteral("changes-prevent") },
        { QStringLiteral("wand.and.sparkles"), QStringLiteral("edit-clear-all") },
        { QStringLiteral("questionmark.circle"), QStringLiteral("help-browser") },
        { QStringLiteral("gearshape.fill"), QStringLiteral("preferences-system") },
        { QStringLiteral("power"), QStringLiteral("application-exit") },
    };
    return QIcon::fromTheme(themed.value(symbol));
}

void drawBadge(QPainter &painter, int size, const QString &text)
{
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(int(size * 0.42));
    painter.setFont(font);
    const qreal height = size * 0.52;
    const qreal width = std::max(height, painter.fontMetrics().horizontalAdvance(text) + size * 0.18);
    const QRectF badge(size - width, 0, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd9, 0x2d, 0x20));
    painter.drawRoundedRect(badge, height / 2, height / 2);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}
} // namespace

TrayStatusItemView::TrayStatusItemView(QObject *parent)
    : StatusItemView(parent)
{
}

TrayStatusItemView::~TrayStatusItemView()
{
    // Takes the icon off the tray while its menu still exists. The members go after this body in
    // reverse order, the icon before the menu it points to.
    if (m_tray)
        m_tray->hide();
}

bool TrayStatusItemView::canInstall() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayStatusItemView::isInstalled() const
{
    return m_tray && m_tray->isVisible();
}

QIcon TrayStatusItemView::badgedIcon(const QString &title)
{
    const QString count = title.trimmed();
    // The length decides, not the number: "42" is drawn as it is, "100" has three characters and
    // becomes "99+". Trimming comes first, so spaces around the count do not add to its length.
    const QString shown = count.size() > 2 ? QStringLiteral("99+") : count;
    QIcon icon;
    // Each size is painted separately so that the badge's text is laid out for that size, instead
    // of being blurred by scaling one picture.
    for (int size : { 16, 22, 24, 32, 48, 64 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The program's own icon, as the launcher and the windows show it.
        painter.drawPixmap(0, 0, appLogoPixmap(size, 1.0));
        if (!shown.isEmpty())
            drawBadge(painter, size, shown);
        // Painting has to end before the icon takes the pixmap, which shares its data and must not
        // have a painter active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void TrayStatusItemView::install()
{
    // A second call does nothing, so the signals are not connected twice and the menu already
    // handed out stays valid.
    if (m_tray)
        return;
    m_menu = std::make_unique<QMenu>();
    m_menu->setAccessibleName(QStringLiteral("Tessaly"));
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItemView::menuAboutToShow);
    m_tray = std::make_unique<QSystemTrayIcon>(badgedIcon(m_title));
    // QSystemTrayIcon does not take ownership of the menu, so this object has to keep it alive for
    // as long as the icon.
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click. The other reasons are ignored here; a request for the
        // context menu is served by Qt through the menu set above.
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT clicked();
    });
    m_tray->show();
}

void TrayStatusItemView::setTexts(const StatusMenu::Texts &texts)
{
    // Stored even without an icon, since install() draws its first badge from it.
    m_title = texts.title;
    if (!m_tray)
        return;
    m_tray->setIcon(badgedIcon(texts.title));
    // A tray icon has no accessible name of its own: tray hosts announce its tooltip.
    m_tray->setToolTip(texts.toolTip);
}

void TrayStatusItemView::setMenu(const QList<StatusMenuEntry> &entries)
{
    if (!m_menu)
        return;
    // Clearing deletes the actions the menu owns, and their connections with them, so a refill
    // leaves no old handlers behind. Pointers to earlier actions are invalid from here on.
    m_menu->clear();
    for (const StatusMenuEntry &entry : entries) {
        if (entry.isHeader()) {
            m_menu->addSection(entry.title);
            continue;
        }
        QAction *action = m_menu->addAction(iconForSymbol(entry.symbol), entry.title);
        action->setShortcut(entry.shortcut);
        action->setShortcutVisibleInContextMenu(true);
        action->setEnabled(entry.enabled);
        // An entry that is not a header must carry an action. It is copied into the handler
        // because the click comes after the caller's list may have gone.
        const StatusMenuAction what = *entry.action;
        connect(action, &QAction::triggered, this, [this, what] { Q_EMIT triggered(what); });
    }
}

} // namespace tessaly
