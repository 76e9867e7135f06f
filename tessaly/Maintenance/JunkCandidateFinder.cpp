#include "tessaly/Maintenance/JunkCandidateFinder.h"

#include "Intelligence/ScreenshotClusterBuilder.h"
#include "Intelligence/ScreenshotContentSimilarity.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <algorithm>

namespace tessaly {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("JunkCandidateFinder", text);
}

bool isEligible(const Screenshot &screenshot)
{
    return !screenshot.isPrivate && !screenshot.isReadOnlyShare();
}

// What one search keeps per eligible screenshot; built once and read by every later step.
struct Prepared {
    bool isGeometryUnresolvable = false;
    bool hasSafeText = false;
};

// The stack's members, oldest first, when every adjacent pair looks alike; an empty list when
// the stack must be passed over (unresolvable geometry, or a pair joined on time alone).
std::vector<const Screenshot *> vettedMembers(const std::vector<Screenshot> &members,
    const QHash<QUuid, Prepared> &prepared, const ScreenshotClusterBuilder::ContentInputs &inputs)
{
    std::vector<const Screenshot *> sorted;
    sorted.reserve(members.size());
    for (const Screenshot &member : members)
        sorted.push_back(&member);
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const Screenshot *a, const Screenshot *b) { return a->createdAt < b->createdAt; });
    for (const Screenshot *member : sorted) {
        const auto found = prepared.constFind(member->id());
        if (found == prepared.constEnd() || found->isGeometryUnresolvable)
            return {};
    }
    ScreenshotContentSimilarity::Pass pass;
    const auto inputsOf = [&inputs](const Screenshot *shot) {
        const auto found = inputs.constFind(shot->id());
        return found != inputs.constEnd() ? *found : ScreenshotClusterContentInputs(shot->id());
    };
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (pass.evaluate(inputsOf(sorted[i - 1]), inputsOf(sorted[i]))
            != ScreenshotContentSimilarity::similar)
            return {};
    }
    return sorted;
}

} // namespace

QString JunkCandidateFinder::olderCopyReason(qint64 stackSize)
{
    return tr("Older copy in a stack of %1 near-duplicates").arg(stackSize);
}

QString JunkCandidateFinder::nearBlankReason(double score)
{
    return tr("Near-blank, no recognized text (score %1)").arg(QLocale().toString(score, 'f', 2));
}

std::vector<JunkCandidateFinder::Candidate> JunkCandidateFinder::candidates(
    const std::vector<Screenshot> &screenshots)
{
    std::vector<Screenshot> eligible;
    eligible.reserve(screenshots.size());
    for (const Screenshot &screenshot : screenshots) {
        if (isEligible(screenshot))
            eligible.push_back(screenshot);
    }
    if (eligible.empty())
        return {};

    QHash<QUuid, Prepared> prepared;
    ScreenshotClusterBuilder::ContentInputs inputs;
    prepared.reserve(qsizetype(eligible.size()));
    inputs.reserve(qsizetype(eligible.size()));
    for (const Screenshot &screenshot : eligible) {
        RedactionSafeScreenshotSnapshot snapshot(screenshot);
        prepared.insert(screenshot.id(), { snapshot.isGeometryUnresolvable, snapshot.safeText.has_value() });
        inputs.insert(screenshot.id(),
            ScreenshotClusterContentInputs(
                screenshot.id(), std::move(snapshot.safeText), std::move(snapshot.safeFeaturePrint)));
    }

    std::vector<Screenshot> byDate = eligible;
    std::stable_sort(byDate.begin(), byDate.end(),
        [](const Screenshot &a, const Screenshot &b) { return a.createdAt < b.createdAt; });
    const std::vector<GridDisplayItem> items = ScreenshotClusterBuilder::displayItems(
        byDate, inputs, std::nullopt, maxGap, maxSpan, aspectTolerance, maxMembers);

    QHash<QUuid, qint64> olderCopies; // id -> members of its stack
    for (const GridDisplayItem &item : items) {
        if (!item.isCluster())
            continue;
        const std::vector<Screenshot> &members = item.clusterValue().memberScreenshots;
        const std::vector<const Screenshot *> vetted = vettedMembers(members, prepared, inputs);
        for (size_t i = 0; i + 1 < vetted.size(); ++i)
            olderCopies.insert(vetted[i]->id(), qint64(members.size()));
    }

    std::vector<Candidate> result;
    for (const Screenshot &screenshot : eligible) {
        if (const auto copy = olderCopies.constFind(screenshot.id()); copy != olderCopies.constEnd()) {
            result.push_back({ screenshot, true, olderCopyReason(*copy) });
            continue;
        }
        const Prepared &facts = prepared[screenshot.id()];
        const std::optional<double> score = screenshot.aestheticsScore;
        if (!facts.isGeometryUnresolvable && !facts.hasSafeText && score && *score < nearBlankScoreBound)
            result.push_back({ screenshot, false, nearBlankReason(*score) });
    }
    std::stable_sort(result.begin(), result.end(), [](const Candidate &a, const Candidate &b) {
        return a.shot.aestheticsScore.value_or(unscoredSortKey)
            < b.shot.aestheticsScore.value_or(unscoredSortKey);
    });
    return result;
}

} // namespace tessaly
