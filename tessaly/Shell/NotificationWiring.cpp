/*
 * Builds the notice parts in the order they depend on each other: the answer callbacks, the
 * handler that takes them, then the notifiers that keep a pointer to that handler. The callbacks
 * look up the delegate, the panel presenter and the open requests when they run, not when they are
 * made. Those that reach the wiring capture a plain `this` next to a guarded pointer to the
 * application and do nothing once the application is gone, so the wiring must stay alive for as
 * long as they can run with the application present.
 */
#include "tessaly/Shell/NotificationWiring.h"

#include "Platform/Pasteboard/QtPasteboard.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Notifications/CrossDeviceNotifier.h"
#include "tessaly/Notifications/DetectedDataNotifier.h"
#include "tessaly/Notifications/ShareInviteNotifier.h"
#include "tessaly/Notifications/SyncNotifier.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/ShareSheetPresenter.h"
#include "tessaly/Shell/SyncWiring.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QMimeData>

namespace tessaly {

NotificationWiring::NotificationWiring(
    TrayApplication &app, TrayParts &parts, Clock &clock, SyncWiring &sync, PanelWiring &panels)
    : m_app(app)
    , m_parts(parts)
    , m_sync(sync)
    , m_panels(panels)
    , m_desktopNotifications(AppIdentity::applicationName())
    , m_authorization(clock)
{
}

// Defined here because the header only forward-declares the classes its unique pointers hold.
// Members go in reverse order of declaration, so the notifiers are destroyed before the handler
// they point to.
NotificationWiring::~NotificationWiring() = default;

void NotificationWiring::start()
{
    NotificationActionHandler::Delegate answers = makeAnswers();
    // Has to come before the move in the next statement, which gives the callbacks away.
    m_parts.hooks.record(answers);
    m_actions = std::make_unique<NotificationActionHandler>(m_desktopNotifications, std::move(answers));
    m_desktopNotifications.start();
    // Last, because the notifiers' context copies the handler's raw pointer, which is null until
    // the handler exists.
    makeNotifiers();
}

// The user's answers to notices go to the delegate's operations.
NotificationActionHandler::Delegate NotificationWiring::makeAnswers()
{
    QPointer<TrayApplication> self = &m_app;
    NotificationActionHandler::Delegate answers;
    answers.retrySync = [self, this] {
        if (self)
            m_parts.delegate->retrySync();
    };
    answers.presentHistoryPanel = [self, this](bool pinned) {
        if (self)
            m_panels.presenter()->presentHistoryPanel(pinned, false);
    };
    answers.openScreenshot = [self, this](QUuid id, bool openPreview) {
        if (self)
            m_sync.openRequests()->openScreenshot(id, openPreview);
    };
    // Touches neither the wiring nor the application, so it needs no guard.
    answers.copyText = [](const QString &value) {
        auto data = std::make_unique<QMimeData>();
        data->setText(value);
        QtPasteboard().write(std::move(data));
    };
    // Made before the handler can receive an answer, so the callback below finds `m_shareSheet`
    // set.
    makeShareSheet();
    answers.shareScreenshot = [self, this](QUuid id) {
        if (self) [[maybe_unused]]
            auto sharing = m_shareSheet->shareScreenshot(id);
    };
    return answers;
}

void NotificationWiring::makeShareSheet()
{
    QPointer<TrayApplication> self = &m_app;
    ShareSheetPresenter::Dependencies shareSheet;
    shareSheet.presentHistoryPanel = [self, this] {
        if (self)
            m_panels.presenter()->presentHistoryPanel(false, false);
    };
    shareSheet.historyPanel = [self, this] { return self ? m_panels.historyPanel() : nullptr; };
    // The captures of a lambda coroutine stay in the lambda object, not in the coroutine's frame.
    // They are read only before the co_await, so the rest does not depend on that object.
    shareSheet.fetchScreenshot = [self, this](QUuid id) -> QCoro::Task<std::optional<Screenshot>> {
        if (!self)
            co_return std::nullopt;
        QCoro::Task<std::optional<Screenshot>> fetching = m_parts.delegate->fetchScreenshot(id);
        co_return co_await std::move(fetching);
    };
    shareSheet.openScreenshot = [self, this](QUuid id) {
        if (self)
            m_sync.openRequests()->openScreenshot(id, false);
    };
    m_shareSheet = std::make_unique<ShareSheetPresenter>(std::move(shareSheet));
}

void NotificationWiring::makeNotifiers()
{
    QPointer<TrayApplication> self = &m_app;
    // Every notifier asks the same authorization last, right before it posts.
    const NotifierContext notifierContext { m_actions.get(), &m_parts.env.settings->defaults(),
        m_parts.env.clock, {}, &m_authorization };
    m_detectedData = std::make_unique<DetectedDataNotifier>(notifierContext);
    m_syncNotifier = std::make_unique<SyncNotifier>(notifierContext);
    // The store is looked up at each call; without the application or its services the row lookup
    // gets a null store.
    m_crossDevice = std::make_unique<CrossDeviceNotifier>(CrossDeviceNotifier::Dependencies {
        notifierContext, [self, this](QUuid id) {
            return CrossDeviceNotifier::rowFromStore(
                self && m_parts.services ? m_parts.services->store() : nullptr, id);
        } });

    m_shareInvites = std::make_unique<ShareInviteNotifier>(notifierContext);
}

} // namespace tessaly
