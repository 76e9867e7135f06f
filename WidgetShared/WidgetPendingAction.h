#pragma once

#include <QString>

#include <optional>

namespace tessaly {

// What the widget asks of the program, queued as small files in "Widget/pending-actions".
//
// One file per action: "<nanoseconds since 1970>-<UUID>.action" (19 digits until 2286, the UUID
// upper-case), holding exactly the action's raw value in UTF-8, no line break. The queue's order
// is the files' names compared as text. Enqueue and dequeue hold the "Widget" folder's lock
// (WidgetFolderLock), so a dequeue never sees a file being written, and an action is handed out
// only after its file is gone: it is performed at most once, whoever dequeues.
//
// All operations are synchronous, usable from any thread, and neither throw nor log.
class WidgetPendingAction {
public:
    enum class Action { importScreenshots, startScrollingCapture };

    WidgetPendingAction() = delete;

    // "import", "start_scrolling_capture".
    static QString rawValue(Action action);
    // Exact and case-sensitive; anything else (a line break included) names no action.
    static std::optional<Action> fromRawValue(const QString &raw);

    // <container>/Widget/pending-actions; absent without a container.
    static std::optional<QString> directoryURL();

    // Writes one action file (atomically, mode 0600). False without a container, when the
    // folders cannot be made or are links, or when the write fails.
    static bool enqueue(Action action);
    // Removes and returns the oldest valid action. Entries without the "action" extension and
    // hidden ones are left alone; an entry that cannot be read as a regular file (a link, a
    // folder), and one that holds anything but a raw value (extra bytes, invalid UTF-8), is
    // deleted and passed over. An entry that cannot be deleted is not handed out. Absent when
    // the queue holds no valid action.
    static std::optional<Action> dequeue();

    // The same over the queue of the "Widget" folder `widgetFolder`, whose lock they take.
    static bool enqueue(Action action, const QString &widgetFolder);
    static std::optional<Action> dequeue(const QString &widgetFolder);

    static constexpr auto folderName = "pending-actions";
    static constexpr auto fileExtension = "action";
};

} // namespace tessaly
