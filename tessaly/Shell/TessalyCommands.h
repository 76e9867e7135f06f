#pragma once

#include "tessaly/Shell/CaptureRequestTypes.h"
#include "tessaly/Shell/HotKeyConfig.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class QAction;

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
        std::function<void(const QUrl &)> openUrl;
        // The current capture digits, read whenever the commands are refreshed.
        std::function<HotKeyConfig::CaptureDigits()> captureDigits;
    };

    // The product's web site, opened by "Tessaly Help".
    static QUrl helpUrl();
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
