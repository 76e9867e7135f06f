#pragma once

#include "VisionTypes/FeaturePrint.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "VisionTypes/ScreenshotClusterContentInputs.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tessaly {

// Whether two screenshots show related content, judged only from redaction-safe material: the
// word tokens of their recognised text first, then their feature prints. `unknown` when neither
// can be compared (content not indexed yet); the stack builders then fall back on time alone.
class ScreenshotContentSimilarity {
public:
    enum Verdict : uint8_t { similar, different, unknown };

    constexpr ScreenshotContentSimilarity(Verdict verdict)
        : m_verdict(verdict)
    {
    }
    constexpr operator Verdict() const { return m_verdict; }

    // Distances of our descriptor below this mean `similar`; calibrated on rendered screenshot
    // pairs (the table is beside its definition).
    static const float featurePrintDistanceThreshold;
    static constexpr double tokenOverlapThreshold = 0.3;
    static constexpr int minimumTokenCount = 8;

    // No failure reaches the caller: missing or undecodable prints only silence the image test.
    // The tokens of a snapshot are made from its safe text on every call.
    static ScreenshotContentSimilarity evaluate(
        const ScreenshotClusterContentInputs &first, const ScreenshotClusterContentInputs &second);
    static ScreenshotContentSimilarity evaluate(
        const RedactionSafeScreenshotSnapshot &first, const RedactionSafeScreenshotSnapshot &second);

    // Compares the consecutive pairs of one pass over a list, where each pair's second
    // screenshot is the next pair's first: each feature print is decoded at most once per
    // pass. Same verdicts as evaluate().
    class Pass {
    public:
        ScreenshotContentSimilarity evaluate(
            const ScreenshotClusterContentInputs &first, const ScreenshotClusterContentInputs &second);

    private:
        struct Decoded {
            QUuid id;
            QByteArray bytes;
            std::shared_ptr<const FeaturePrint> print; // null when the bytes hold none
        };
        std::shared_ptr<const FeaturePrint> decoded(const QUuid &id, const QByteArray &bytes);
        std::optional<Decoded> m_recent;
        std::optional<Decoded> m_older;
    };

private:
    Verdict m_verdict;
};

} // namespace tessaly
