/*
 * Records each toast in the model first and then, outside a test host, brings up a panel built on
 * that model. The panel is created on the first such show and reused afterwards. The model's
 * callbacks lead back here: emptying it schedules the hide, and changed items schedule a repaint,
 * both on the injected clock.
 */
#include "tessaly/UIKit/ToastHUD.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/Windowing/WindowHints.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/UIKit/ToastHUDCard.h"
#include "tessaly/UIKit/ToastHUDPanel.h"
#include "tessaly/UIKit/ToastHUDStack.h"

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcToast, "toast")

ToastHUD::ToastHUD(Clock &clock, bool isTestHost, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_isTestHost(isTestHost)
{
}

ToastHUD::~ToastHUD() = default;

ToastHUD &ToastHUD::shared()
{
    // Never deleted, so the panel is not torn down during static destruction, when the application
    // object may already be gone.
    static ToastHUD *hud = new ToastHUD(Clock::system(), AppSettings::runsUnderTestHost());
    return *hud;
}

void ToastHUD::show(ToastKind kind, std::optional<ToastAction> action, std::source_location caller)
{
    show(std::move(kind), std::move(action), QString::fromUtf8(caller.file_name()), int(caller.line()));
}

void ToastHUD::show(ToastKind kind, std::optional<ToastAction> action, const QString &file, int line)
{
    // Reads the kind before it is moved into the model below.
    if (kind.kindCase() == ToastKind::Case::failed)
        qCCritical(lcToast).noquote() << QStringLiteral("Action Failed toast from %1:%2").arg(file).arg(line);
    m_model.show(std::move(kind), std::move(action));
    if (m_isTestHost)
        return;
    if (m_panel && m_panel->isVisible()) {
        m_panel->raise();
    } else {
        if (!m_panel)
            createPanel();
        // Only a hidden panel is placed; a visible one stays on its screen even if the pointer has
        // moved to another.
        placePanel();
        m_panel->show();
        m_panel->raise();
    }
    // Screen readers hear the toast: the newest card is an alert named by its title. The window
    // itself never takes focus.
    if (const QList<ToastHUDCard *> cards = m_panel->stack()->cards(); !cards.isEmpty()) {
        QAccessibleEvent alert(cards.constLast(), QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        Q_EMIT announced(cards.constLast());
    }
}

void ToastHUD::createPanel()
{
    m_panel = std::make_unique<ToastHUDPanel>(m_model, m_clock);
    // Forces the native window into existence; without it windowHandle() would be null on the next
    // call.
    m_panel->winId();
    // On every desktop, like the original's panel that joins all Spaces.
    WindowHints::setOnAllDesktops(*m_panel->windowHandle());
    m_model.onEmpty = [this] { scheduleHide(); };
    m_model.onItemsChanged = [this] { scheduleShadowRefresh(); };
}

void ToastHUD::placePanel()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    // No screen contains the pointer when it lies in a gap between monitors.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = m_panel->frameGeometry().size().isValid() ? m_panel->frameGeometry().size()
                                                                  : ToastHUDPanel::contentSize;
    // QRect's bottom() is the last pixel inside, hence the + 1. For a 1920 by 1040 area at the
    // origin and a 400 by 200 panel, x is 959 + 1 - 200 = 760 and y is 1039 + 1 - 24 - 200 = 816.
    m_panel->move(area.center().x() + 1 - size.width() / 2, area.bottom() + 1 - bottomMargin - size.height());
}

void ToastHUD::scheduleHide()
{
    QPointer<ToastHUDPanel> panel = m_panel.get();
    m_clock.scheduleAfter(hideDelay, this, [this, panel] {
        // The model is checked again when the delay ends, since a toast may have arrived
        // meanwhile.
        if (panel && m_model.items().empty())
            panel->hide();
    });
}

void ToastHUD::scheduleShadowRefresh()
{
    // The window's outline follows its cards once they settled.
    QPointer<ToastHUDPanel> panel = m_panel.get();
    m_clock.scheduleAfter(hideDelay, this, [panel] {
        if (panel)
            panel->update();
    });
}

} // namespace tessaly
