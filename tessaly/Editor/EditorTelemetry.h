#pragma once

#include <QMap>
#include <QString>

#include <functional>

namespace tessaly {

// Declared here alone: the full enumerations header clashes with the capture area's own
// CaptureMode wherever both meet (the generated meta-object sources include every header).
enum class EditorToolSelection;

// How the editor's widgets report the tool a user picked: the event name and its properties.
// The program hands in TelemetryService::track (defaultEditorTrack); tests hand in a recorder.
using EditorTrack = std::function<void(const QString &name, const QMap<QString, QString> &properties)>;

EditorTrack defaultEditorTrack();

// "editor_tool_selected" with the one property "tool". An empty `track` records nothing.
void trackEditorToolSelected(const EditorTrack &track, EditorToolSelection tool);

} // namespace tessaly
