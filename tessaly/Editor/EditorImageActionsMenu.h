#pragma once

#include "tessaly/Editor/BackgroundAction.h"
#include "tessaly/Editor/EditorTelemetry.h"

#include <QMenu>

#include <functional>

namespace tessaly {

// The palette's menu of whole-image actions, in up to three titled sections: "Redact" (all text,
// every face), "Background" (remove, blur) and, while restoring is offered, "Restore". Each item
// calls the host's callback on the main thread; "Redact faces" and "Blur background" report the
// choice first. The work behind the callbacks is the host's.
class EditorImageActionsMenu : public QMenu {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onRedactText;
        std::function<void(BackgroundAction)> onBackground;
        std::function<void()> onRedactFaces;
        std::function<void()> onRestoreOriginal;
    };

    EditorImageActionsMenu(Actions actions, EditorTrack track, QWidget *parent = nullptr);

    void setShowRestoreOriginal(bool show);
    bool showRestoreOriginal() const { return m_showRestoreOriginal; }

private:
    void rebuild();

    Actions m_actions;
    EditorTrack m_track;
    bool m_showRestoreOriginal = false;
};

} // namespace tessaly
