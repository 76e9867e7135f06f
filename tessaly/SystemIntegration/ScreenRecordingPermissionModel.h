#pragma once

#include "Core/Clock.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace tessaly {

class AppSettings;
class ScreenRecordingPermission;

// What the screen-recording permission screen shows: whether access is granted, whether the user
// was asked (in this or an earlier run) and whether a request runs. It asks once, follows a
// grant while the screen is up (every 0.5 s, and whenever the program becomes active), reports
// the outcome to telemetry once, and after the first grant has the capture path warm up once per
// installation. Main thread.
class ScreenRecordingPermissionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool granted READ granted NOTIFY grantedChanged)
    Q_PROPERTY(bool hasRequested READ hasRequested NOTIFY hasRequestedChanged)
    Q_PROPERTY(bool isRequesting READ isRequesting NOTIFY isRequestingChanged)
public:
    static constexpr std::chrono::milliseconds pollInterval { 500 };

    struct Dependencies {
        ScreenRecordingPermission *permission = nullptr;
        Clock *clock = nullptr;
        AppSettings *settings = nullptr; // directAccessWarmedUp
        std::function<void(const QString &, const QMap<QString, QString> &)> track;
        // The throwaway tiny capture; unset while no capture service exists (no warm-up then).
        std::function<QCoro::Task<bool>()> warmUpScreenAccess;
        // Removes the settings coachmark, where one was shown.
        std::function<void()> dismissSettingsCoachmark;
    };

    explicit ScreenRecordingPermissionModel(Dependencies dependencies, QObject *parent = nullptr);
    ~ScreenRecordingPermissionModel() override;

    bool granted() const { return m_granted; }
    bool hasRequested() const { return m_hasRequested; }
    bool isRequesting() const { return m_isRequesting; }
    bool isPolling() const { return m_poll.isPending(); }

    // Asks for access, at most once.
    void request();
    void refresh();
    // Follows the program becoming active (once) and polls while access is missing.
    void startObservingActivation();
    // Stops following; reports "denied" when the user was asked and access is still missing.
    void stop();
    // The program became active again.
    void applicationBecameActive();

Q_SIGNALS:
    void grantedChanged(bool granted);
    void hasRequestedChanged(bool hasRequested);
    void isRequestingChanged(bool isRequesting);

private:
    QCoro::Task<> runRequest();
    void startPolling();
    void pollTick();
    void sawGrant();
    void reportOutcome(bool granted);
    QCoro::Task<> warmUpAfterGrant();
    void nudgeProbe();
    void setGranted(bool value);
    void setHasRequested(bool value);
    void setIsRequesting(bool value);

    Dependencies m_deps;
    bool m_granted = false;
    bool m_hasRequested = false;
    bool m_isRequesting = false;
    bool m_observingActivation = false;
    bool m_didReportOutcome = false;
    Clock::Handle m_poll;
    QMetaObject::Connection m_activation;
};

} // namespace tessaly
