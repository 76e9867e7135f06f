#pragma once

#include "Core/Clock.h"

#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <optional>

namespace tessaly {

// One interval of the program's performance trace ("hotkey_to_capture_start", "panel_reveal"):
// begun and ended by name on the injected clock, written as debug lines of its category with a
// fresh identifier, so that a trace (QT_LOGGING_RULES="halvrn7.tessaly.capture.debug=true")
// shows each interval's length. Ending twice ends it once.
class Signpost {
public:
    using Category = const QLoggingCategory &(*)();

    static Signpost begin(Category category, const char *name, const Clock &clock);
    // The interval's length; none when it had ended already.
    std::optional<std::chrono::milliseconds> end();

    const char *name() const { return m_name; }
    quint64 id() const { return m_id; }
    bool isOpen() const { return m_open; }

private:
    Signpost(Category category, const char *name, const Clock &clock, quint64 id);

    Category m_category;
    const char *m_name;
    const Clock *m_clock;
    quint64 m_id;
    std::chrono::milliseconds m_begunAt;
    bool m_open = true;
};

} // namespace tessaly
