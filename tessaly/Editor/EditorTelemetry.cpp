/*
 * Turns a picked tool into one named event with a single property and hands it to the recorder the
 * caller supplies; the default recorder forwards to TelemetryService.
 */
#include "tessaly/Editor/EditorTelemetry.h"

#include "Telemetry/AnalyticsEnumerations.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"

namespace tessaly {

EditorTrack defaultEditorTrack()
{
    return [](const QString &name, const QMap<QString, QString> &properties) {
        TelemetryService::track(name, properties);
    };
}

void trackEditorToolSelected(const EditorTrack &track, EditorToolSelection tool)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!track)
        return;
    track(QString::fromLatin1(AnalyticsEvent::Name::editorToolSelected),
        { { QStringLiteral("tool"), rawValue(tool) } });
}

} // namespace tessaly
