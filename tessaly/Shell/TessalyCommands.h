#pragma once

#include "tessaly/Services/CaptureRequestTypes.h"
#include "tessaly/HotKeys/HotKeyConfig.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class QAction;
class QSettings;

namespace tessaly {

// The application's commands, reachable from every app window by their shortcuts (Settings,
// Open, Trash, the four captures, Help). The capture shortcuts follow the capture digits.
class TessalyCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        settings,
        openTessaly,
        trash,
        captureRegion,
        captureFullScreen,
        captureWindow,
        captureInteractive,
        help,
    };
    struct Entry {
        int group = 0; // 1 settings, 2 file, 3 "Capture", 4 help
        QString title;
        QKeySequence shortcut;
        Command command;
    };

    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> presentHistoryPanel; // not pinned, not continuing a drag
        std::function<void()> openTrash;
        std::function<void(CaptureMode, CaptureTrigger)> performCapture;
        // Opens a web address; the desktop's browser (QDesktopServices) when not set.
        std::function<void(const QUrl &)> openUrl;
        // The help address as the settings hold it now; the default when not set.
        std::function<QUrl()> helpUrl;
        // The current capture digits, read whenever the commands are refreshed.
        std::function<HotKeyConfig::CaptureDigits()> captureDigits;
    };

    // The settings key of the address "Tessaly Help" opens, and its default: the project's
    // read-me, which is its manual.
    static constexpr const char *helpUrlKey = "help.url";
    static constexpr const char *defaultHelpUrl = "https://github.com/halvrn7/tessaly/blob/main/README.md";
    // The address under helpUrlKey when it is an absolute http, https or file address; the default
    // for a missing or any other value (the settings file is outside input).
    static QUrl helpUrl(const QSettings &defaults);
    // The commands in order, for these digits.
    static QList<Entry> entries(const HotKeyConfig::CaptureDigits &digits);

    explicit TessalyCommands(Actions actions, QObject *parent = nullptr);

    // One action per command (owned by this object), with title, shortcut and accessible name.
    const QList<QAction *> &actions() const { return m_actions; }
    // Reads the capture digits again and updates the shortcuts.
    void refresh();
    void perform(Command command);

private:
    Actions m_handlers;
    QList<QAction *> m_actions;
};

} // namespace tessaly
