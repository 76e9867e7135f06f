#pragma once

#include "tessaly/Onboarding/CloudAccountProviding.h"
#include "tessaly/Onboarding/NotificationAuthorizationProviding.h"
#include "tessaly/Onboarding/OnboardingSteps.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace tessaly {

class AppSettings;

// The onboarding's step machine: the steps of one run, the position (every assignment stores
// the step number in "macOnboardingStep" when the engine persists), the last known cloud and
// notification states and the finish. It only moves forward. Main thread.
class OnboardingEngine : public QObject {
    Q_OBJECT
public:
    // Set once the completion was reported; "onboarding_completed" is sent once per installation.
    static constexpr const char *completionReportedKey = "telemetry.onboardingCompletedReported";

    struct Providers {
        CloudAccountProviding *cloud = nullptr;
        NotificationAuthorizationProviding *notifications = nullptr;
    };

    struct Configuration {
        QList<OnboardingStepKind> steps; // never empty
        int index = 0;
        bool persistsStep = false;
        // The list whose positions are the stored step numbers.
        QList<OnboardingStepKind> canonicalSteps;
        std::optional<OnboardingStepKind> restoredKind;
        std::function<void()> finish;
        bool reportsCompletion = false;
        Providers providers;
        // Where the step number and the completion flag live; needed when persisting or reporting.
        AppSettings *settings = nullptr;
    };

    // The desktop flow from the stored step number; passes over a granted screen-recording step
    // and stores the step it moved to.
    static std::unique_ptr<OnboardingEngine> makeDesktop(AppSettings &settings, bool showSystemShortcuts,
        bool screenRecordingGranted, std::function<void()> finish, Providers providers);

    explicit OnboardingEngine(Configuration configuration, QObject *parent = nullptr);

    const QList<OnboardingStepKind> &steps() const { return m_c.steps; }
    const QList<OnboardingStepKind> &canonicalSteps() const { return m_c.canonicalSteps; }
    int index() const { return m_index; }
    // Persists the step after every assignment, equal or not; notifies only a change.
    void setIndex(int index);
    // The step at the index clamped to the list.
    OnboardingStepKind currentStep() const;
    std::optional<OnboardingStepKind> restoredKind() const { return m_c.restoredKind; }
    bool persistsStep() const { return m_c.persistsStep; }
    bool reportsCompletion() const { return m_c.reportsCompletion; }
    bool hasNavigated() const { return m_hasNavigated; }
    bool isLast() const { return m_index >= int(m_c.steps.size()) - 1; }

    CloudAvailability cloud() const { return m_cloud; }
    void setCloud(CloudAvailability value);
    NotificationAuthorizationStatus notification() const { return m_notification; }
    void setNotification(NotificationAuthorizationStatus value);
    NotificationAuthorizationProviding *notificationsProvider() const { return m_c.providers.notifications; }

    // One step on, or past the last one: the completion report (once per installation) and the
    // finish. No guard against a second call: each call moves on once more or finishes again.
    void advance();

    QCoro::Task<> refreshCloud();
    QCoro::Task<> requestNotifications();

    // Sends "onboarding_completed" unless `defaults` says it was sent; safe from two engines.
    static void reportCompletionIfNeeded(QSettings &defaults);
    // The kind's position in the declaration order (welcome 0 ... done 13), as telemetry names it.
    static int declarationPosition(OnboardingStepKind kind);

Q_SIGNALS:
    void indexChanged(int index);
    void cloudChanged(CloudAvailability value);
    void notificationChanged(NotificationAuthorizationStatus value);

private:
    void persistStep();

    Configuration m_c;
    int m_index = 0;
    bool m_hasNavigated = false;
    CloudAvailability m_cloud = CloudAvailability::checking;
    NotificationAuthorizationStatus m_notification = NotificationAuthorizationStatus::notDetermined;
};

} // namespace tessaly
