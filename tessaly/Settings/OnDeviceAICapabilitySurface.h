#pragma once

#include "Intelligence/IntelligenceCapabilities.h"

#include <QCoreApplication>
#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// One row of the "On-device AI" card; the order of the cases is the order on screen.
enum class OnDeviceAIRowID { liveText, tags, saliency, embeddings, aiSummaries };

QString rawValue(OnDeviceAIRowID id);
std::optional<OnDeviceAIRowID> onDeviceAIRowIDFromRawValue(const QString &raw);

enum class OnDeviceAICapabilityState {
    available,
    needsNewerOS,
    needsLanguageModelOn,
    modelNotReady,
    unsupportedDevice
};

struct OnDeviceAICapabilityRow {
    OnDeviceAIRowID id = OnDeviceAIRowID::liveText;
    QString title;
    QString subtitle;
    QString systemImage;
    OnDeviceAICapabilityState state = OnDeviceAICapabilityState::available;
};

// What the program's intelligence can do on this computer, as rows for the settings: a fixed
// table of what each capability needs, checked against the machine's capabilities. It only
// reports; nothing here starts work. Main thread, no state besides the table.
class OnDeviceAICapabilitySurface {
    Q_DECLARE_TR_FUNCTIONS(OnDeviceAICapabilitySurface)
public:
    // One row per table entry, in table order.
    static std::vector<OnDeviceAICapabilityRow> rows(const IntelligenceCapabilities &capabilities);

    // The state line of a row: its text and its symbol; only `available` is tinted green.
    static QString stateText(OnDeviceAICapabilityState state);
    static QString stateSymbol(OnDeviceAICapabilityState state);

    // The card's first line: the language model on this computer in one sentence.
    static QString statusLine(const IntelligenceCapabilities &capabilities);
};

} // namespace tessaly
