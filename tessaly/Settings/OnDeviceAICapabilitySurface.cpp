#include "tessaly/Settings/OnDeviceAICapabilitySurface.h"

#include <array>

namespace tessaly {

namespace {

struct Requirement {
    OnDeviceAIRowID id;
    std::optional<IntelligenceFeature> feature; // none: every computer has it without asking
    const char *title;
    const char *subtitle;
    const char *systemImage;
    IntelligenceTier minimumTier;
};

const std::array<Requirement, 5> &requirements()
{
    static const std::array<Requirement, 5> table { {
        { OnDeviceAIRowID::liveText, IntelligenceFeature::textRecognition,
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface", "Live Text & Recognized Text"),
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface",
                "Reads and searches the text inside every screenshot, on this device."),
            "doc.text", IntelligenceTier::baseline },
        { OnDeviceAIRowID::tags, std::nullopt, QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface", "Tags"),
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface",
                "Recognizes what\u2019s in a screenshot and tags it, without leaving this device."),
            "tag", IntelligenceTier::baseline },
        { OnDeviceAIRowID::saliency, IntelligenceFeature::saliency,
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface", "Smart Crop"),
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface",
                "Finds the part of a tall screenshot worth showing in a thumbnail."),
            "crop", IntelligenceTier::baseline },
        { OnDeviceAIRowID::embeddings, IntelligenceFeature::embeddings,
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface", "Search by Meaning"),
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface",
                "Finds screenshots by what they\u2019re about, not only the exact words."),
            "magnifyingglass", IntelligenceTier::baseline },
        { OnDeviceAIRowID::aiSummaries, IntelligenceFeature::summaries,
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface", "AI Names & Summaries"),
            QT_TRANSLATE_NOOP("OnDeviceAICapabilitySurface",
                "Writes a name and a short summary for a screenshot from its recognized text. Runs on a "
                "local "
                "language model."),
            "sparkles", IntelligenceTier::os26 },
    } };
    return table;
}

OnDeviceAICapabilityState stateOf(const Requirement &entry, const IntelligenceCapabilities &capabilities)
{
    using State = OnDeviceAICapabilityState;
    if (!entry.feature || capabilities.supports(*entry.feature))
        return State::available;
    if (capabilities.tier < entry.minimumTier)
        return State::needsNewerOS;
    using Reason = IntelligenceAvailability::UnavailableReason;
    if (capabilities.appleIntelligence.available)
        return State::needsLanguageModelOn;
    switch (capabilities.appleIntelligence.reason) {
    case Reason::deviceNotEligible:
        return State::unsupportedDevice;
    case Reason::modelNotReady:
        return State::modelNotReady;
    case Reason::appleIntelligenceNotEnabled:
        break;
    }
    return State::needsLanguageModelOn;
}

constexpr std::array<std::pair<OnDeviceAIRowID, const char *>, 5> rawValues { {
    { OnDeviceAIRowID::liveText, "liveText" },
    { OnDeviceAIRowID::tags, "tags" },
    { OnDeviceAIRowID::saliency, "saliency" },
    { OnDeviceAIRowID::embeddings, "embeddings" },
    { OnDeviceAIRowID::aiSummaries, "aiSummaries" },
} };

} // namespace

QString rawValue(OnDeviceAIRowID id)
{
    for (const auto &[value, raw] : rawValues)
        if (value == id)
            return QString::fromLatin1(raw);
    return {};
}

std::optional<OnDeviceAIRowID> onDeviceAIRowIDFromRawValue(const QString &raw)
{
    for (const auto &[value, text] : rawValues)
        if (raw == QLatin1String(text))
            return value;
    return std::nullopt;
}

std::vector<OnDeviceAICapabilityRow> OnDeviceAICapabilitySurface::rows(
    const IntelligenceCapabilities &capabilities)
{
    std::vector<OnDeviceAICapabilityRow> result;
    result.reserve(requirements().size());
    for (const Requirement &entry : requirements())
        result.push_back({ entry.id, tr(entry.title), tr(entry.subtitle),
            QString::fromLatin1(entry.systemImage), stateOf(entry, capabilities) });
    return result;
}

QString OnDeviceAICapabilitySurface::stateText(OnDeviceAICapabilityState state)
{
    switch (state) {
    case OnDeviceAICapabilityState::available:
        return tr("Available");
    case OnDeviceAICapabilityState::needsNewerOS:
        return tr("Needs a newer system");
    case OnDeviceAICapabilityState::needsLanguageModelOn:
        return tr("Set up a local language model");
    case OnDeviceAICapabilityState::modelNotReady:
        return tr("The language model is still getting ready");
    case OnDeviceAICapabilityState::unsupportedDevice:
        return tr("Not supported on this device");
    }
    return {};
}

QString OnDeviceAICapabilitySurface::stateSymbol(OnDeviceAICapabilityState state)
{
    switch (state) {
    case OnDeviceAICapabilityState::available:
        return QStringLiteral("checkmark.circle.fill");
    case OnDeviceAICapabilityState::needsNewerOS:
        return QStringLiteral("arrow.up.circle");
    case OnDeviceAICapabilityState::needsLanguageModelOn:
        return QStringLiteral("gearshape.circle");
    case OnDeviceAICapabilityState::modelNotReady:
        return QStringLiteral("arrow.down.circle");
    case OnDeviceAICapabilityState::unsupportedDevice:
        return QStringLiteral("xmark.circle");
    }
    return {};
}

QString OnDeviceAICapabilitySurface::statusLine(const IntelligenceCapabilities &capabilities)
{
    using Reason = IntelligenceAvailability::UnavailableReason;
    if (capabilities.tier == IntelligenceTier::baseline)
        return tr("Language model: Needs a newer system");
    if (capabilities.appleIntelligence.available)
        return tr("Language model: On");
    switch (capabilities.appleIntelligence.reason) {
    case Reason::deviceNotEligible:
        return tr("Language model: Not supported on this device");
    case Reason::appleIntelligenceNotEnabled:
        return tr("Language model: Off \u2014 set up a local model server");
    case Reason::modelNotReady:
        break;
    }
    return tr("Language model: Getting ready");
}

} // namespace tessaly
