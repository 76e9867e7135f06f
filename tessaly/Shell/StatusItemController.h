#pragma once

#include "tessaly/Services/CaptureRequestTypes.h"
#include "tessaly/Shell/StatusMenu.h"

#include "Core/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace tessaly {

class StatusItemView;

// The status item's behaviour: installing it (retried every 0.5 s while no tray host is
// there), its texts for the pending-upload count (shown only with a cloud configured), the left click that
// toggles the history panel, the menu built afresh on every opening and the menu's commands. Main thread.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds retryInterval { 500 };

    // What the menu and the click reach; an unset member makes its command do nothing.
    struct Actions {
        std::function<void(CaptureMode, CaptureTrigger)> performCapture;
        std::function<void()> showShortcutsTutorial;
        std::function<bool()> isPanelShown;
        std::function<void()> hidePanel;
        std::function<void(bool)> presentHistoryPanel; // pinned
        std::function<void()> openTrash;
        std::function<void()> openPrivate;
        // The junk triage window (its menu item shows only while "junk_triage_enabled" is on).
        std::function<void()> openJunkTriage;
        // The data export sheet (its presenter is the settings window once that exists).
        std::function<void()> exportLibrary;
        std::function<void()> openSettings;
        // The help pages in the desktop's browser.
        std::function<void()> openHelp;
        std::function<void()> quit;
    };
    // What the menu shows, read each time it opens.
    struct Inputs {
        std::function<HotKeyConfig::CaptureDigits()> captureDigits;
        std::function<bool(const QString &)> isFeatureEnabled;
        std::function<bool()> screenRecordingGranted;
        // Whether a cloud is configured: without one nothing is waiting to upload, whatever the
        // count says, and the item shows no badge. Unset counts as none configured.
        std::function<bool()> cloudConfigured;
    };

    StatusItemController(StatusItemView &view, Clock &clock, Actions actions, Inputs inputs, QObject *parent = nullptr);

    // Idempotent; without a tray host it retries every 0.5 s until one appears.
    void setupStatusItem();
    void updateStatusItem(qint64 pendingUploads);
    // A running activity in one line ("Importing 12 of 40"), shown as the item's tooltip while
    // it runs; empty when none runs.
    void setActivityLine(const QString &line);
    // The rows the menu shows if opened now.
    QList<StatusMenuEntry> menuEntries() const;
    void perform(StatusMenuAction action);

Q_SIGNALS:
    // The item is on the desktop.
    void installed();

private:
    void statusButtonClicked();

    StatusItemView &m_view;
    Clock &m_clock;
    Actions m_actions;
    Inputs m_inputs;
    Clock::Handle m_retry;
    qint64 m_pendingUploads = 0;
    QString m_activityLine;
};

} // namespace tessaly
