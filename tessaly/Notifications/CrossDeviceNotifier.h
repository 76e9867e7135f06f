#pragma once

#include "Core/Clock.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/Notifications/NotifierContext.h"
#include "tessaly/Services/SyncServices.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tessaly {

class ScreenshotStore;

// Tells the user, with one notice and not one per screenshot, that screenshots taken on other
// devices have arrived. Batches settle until 4 s pass without another; the notice then counts
// every arrival since the user last brought the program forward, and each notice replaces the
// previous one. Posts only while the cross-device switch is on (the sync notifier's own arrival
// notice serves while it is off), and never while a window of the program is in use.
//
// Main thread.
class CrossDeviceNotifier : public QObject, public CrossDeviceNotifierService {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds settle { 4000 };
    static constexpr const char *request = "tessaly.crossDeviceArrival";
    static constexpr const char *category = "CROSS_DEVICE_ARRIVAL";

    struct Dependencies : NotifierContext {
        // The library's current row of a screenshot (may be unset: the arrival's row is shown).
        std::function<QCoro::Task<std::optional<Screenshot>>(QUuid)> currentRow;
    };

    // Follows the application's activation (each resets the count).
    explicit CrossDeviceNotifier(Dependencies deps, QObject *parent = nullptr);

    void noteArrivals(std::vector<Screenshot> screenshots) override;
    // The user brought the program forward: the next notice counts from zero.
    void applicationDidBecomeActive();

    // The name a single arrival is announced by: none for a redacted or private screenshot, or
    // one without a usable generated name.
    static std::optional<QString> notificationDisplayName(const std::optional<Screenshot> &screenshot);
    static QString noticeTitle(int64_t count);
    static QString noticeBody(int64_t count, const std::optional<QString> &displayName);

    int64_t cumulativeCount() const { return m_cumulativeCount; }

    // The store's row of a screenshot, for Dependencies::currentRow; none without a store.
    static QCoro::Task<std::optional<Screenshot>> rowFromStore(QPointer<ScreenshotStore> store, QUuid id);

Q_SIGNALS:
    // A notice was handed to the desktop (tests follow the asynchronous part through it).
    void noticePosted(int64_t count);
    // The notice was not posted because notices are not authorized; `count` stays pending.
    void noticeSkipped(int64_t count);

private:
    void flushArrivals();
    QCoro::Task<> postArrivalNotification();

    Dependencies m_deps;
    int64_t m_pendingCount = 0;
    std::optional<Screenshot> m_pendingCandidate;
    Clock::Handle m_settle;
    int64_t m_cumulativeCount = 0;
    std::optional<Screenshot> m_cumulativeCandidate;
};

} // namespace tessaly
