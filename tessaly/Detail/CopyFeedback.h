#pragma once

#include "Core/Clock.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tessaly {

// The check mark after a copy: what was copied last, cleared 1.5 s later. With `newestKeeps`, a
// reset clears only the copy that started it, so the newest copy keeps its full 1.5 s; without,
// every reset clears whatever is shown.
class CopyFeedback : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds shownFor { 1500 };

    CopyFeedback(Clock &clock, bool newestKeeps, QObject *parent = nullptr);

    void mark(const QString &key);
    const std::optional<QString> &current() const { return m_current; }
    bool isShown(const QString &key) const { return m_current == key; }

Q_SIGNALS:
    void changed();

private:
    Clock &m_clock;
    const bool m_newestKeeps;
    std::optional<QString> m_current;
};

} // namespace tessaly
