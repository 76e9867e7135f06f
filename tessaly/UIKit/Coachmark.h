#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace tessaly {

class AppSettings;

// A one-time pointer that teaches the user one thing: a small card anchored to a point on the
// screen, or floating in the middle of the main screen. Value types; main thread.

enum class CoachmarkID { panelShortcutReminder, screenRecordingPermission };

QString coachmarkIDRawValue(CoachmarkID id);
std::optional<CoachmarkID> coachmarkIDFromRawValue(const QString &rawValue);

// The side of the anchor point on which an anchored card opens, in the original's terms
// (bottom-left origin): minY opens below the point on screen, maxY above it.
enum class CoachmarkEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

// The answer of an anchor function. Rectangles are in Qt's global screen coordinates; the card
// points at the rectangle's centre.
struct CoachmarkAnchor {
    enum class Kind { at, hidden, finished };
    Kind kind = Kind::hidden;
    QRect rect;

    static CoachmarkAnchor at(QRect rect) { return { Kind::at, rect }; }
    static CoachmarkAnchor hidden() { return { Kind::hidden, {} }; }
    static CoachmarkAnchor finished() { return { Kind::finished, {} }; }
};

struct CoachmarkPlacement {
    enum class Kind { anchored, centered };
    Kind kind = Kind::centered;
    CoachmarkEdge edge = CoachmarkEdge::minY;
    // Asked again on every tracking pass (main thread); must be cheap.
    std::function<CoachmarkAnchor()> anchor;

    static CoachmarkPlacement anchored(CoachmarkEdge edge, std::function<CoachmarkAnchor()> anchor)
    {
        return { Kind::anchored, edge, std::move(anchor) };
    }
    static CoachmarkPlacement centered() { return { Kind::centered, CoachmarkEdge::minY, {} }; }
};

struct CoachmarkDismissal {
    enum class Kind { confirmButton, closeButton };
    Kind kind = Kind::closeButton;
    // The confirm button's title.
    QString title;

    static CoachmarkDismissal confirmButton(QString title) { return { Kind::confirmButton, std::move(title) }; }
    static CoachmarkDismissal closeButton() { return { Kind::closeButton, {} }; }
};

struct CoachmarkContent {
    QString title;
    std::optional<QString> message;
};

struct Coachmark {
    CoachmarkID id;
    CoachmarkPlacement placement;
    CoachmarkDismissal dismissal;
    // Called each time the card renders, so a text may follow a setting while it is shown.
    std::function<CoachmarkContent(const AppSettings &)> content;
};

} // namespace tessaly
