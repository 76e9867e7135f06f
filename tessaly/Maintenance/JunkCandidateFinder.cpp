#include "tessaly/Maintenance/JunkCandidateFinder.h"

#include "Intelligence/ScreenshotClusterBuilder.h"
#include "Intelligence/ScreenshotClusterWalk.h"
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

// What one search keeps per eligible screenshot, by its place in date order: the redaction-safe
// facts from its snapshot, made once, and its content inputs, made when first needed (by the
// walk or by the vetting), so that no text is split into tokens twice and none in vain.
struct Prepared {
    bool isGeometryUnresolvable = false;
    std::optional<QString> safeText;
    std::optional<QByteArray> safeFeaturePrint;
    std::optional<ScreenshotClusterContentInputs> inputs;
};

class Search {
public:
    explicit Search(std::vector<Screenshot> byDate)
        : m_byDate(std::move(byDate))
        , m_prepared(m_byDate.size())
    {
        for (size_t i = 0; i < m_byDate.size(); ++i) {
            RedactionSafeScreenshotSnapshot snapshot(m_byDate[i]);
            m_prepared[i].isGeometryUnresolvable = snapshot.isGeometryUnresolvable;
            m_prepared[i].safeText = std::move(snapshot.safeText);
            m_prepared[i].safeFeaturePrint = std::move(snapshot.safeFeaturePrint);
        }
    }

    const std::vector<Screenshot> &byDate() const { return m_byDate; }
    const Prepared &prepared(size_t index) const { return m_prepared[index]; }

    const ScreenshotClusterContentInputs *inputsAt(size_t index)
    {
        Prepared &prepared = m_prepared[index];
        if (!prepared.inputs)
            prepared.inputs.emplace(m_byDate[index].id(), prepared.safeText, prepared.safeFeaturePrint);
        return &*prepared.inputs;
    }

    // The walk of the stack builder with the search's settings: runs of the date order.
    std::vector<clusterwalk::Run> stacks()
    {
        const clusterwalk::Measures measures(m_byDate);
        const clusterwalk::Limits limits { JunkCandidateFinder::maxGap, JunkCandidateFinder::maxSpan,
            JunkCandidateFinder::aspectTolerance, JunkCandidateFinder::maxMembers };
        return clusterwalk::runs(
            m_byDate, measures, limits, [this](size_t index) { return inputsAt(index); });
    }

    // Whether every member of the run is readable and each looks like the next; a stack joined
    // on closeness in time alone is passed over.
    bool isVetted(const clusterwalk::Run &run)
    {
        for (size_t i = run.first; i < run.first + run.size; ++i) {
            if (m_prepared[i].isGeometryUnresolvable)
                return false;
        }
        ScreenshotContentSimilarity::Pass pass;
        for (size_t i = run.first + 1; i < run.first + run.size; ++i) {
            if (pass.evaluate(*inputsAt(i - 1), *inputsAt(i)) != ScreenshotContentSimilarity::similar)
                return false;
        }
        return true;
    }

private:
    std::vector<Screenshot> m_byDate;
    std::vector<Prepared> m_prepared;
};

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
    std::vector<Screenshot> screenshots)
{
    std::erase_if(screenshots, [](const Screenshot &screenshot) { return !isEligible(screenshot); });
    if (screenshots.empty())
        return {};

    // Date order for the walk (stable: equal times keep the input order), remembering each
    // screenshot's place in the input, which orders the proposals.
    std::vector<size_t> order(screenshots.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [&screenshots](size_t a, size_t b) { return screenshots[a].createdAt < screenshots[b].createdAt; });
    std::vector<Screenshot> byDate;
    byDate.reserve(order.size());
    std::vector<size_t> datePlaceOf(order.size()); // input place -> date place
    for (size_t d = 0; d < order.size(); ++d) {
        byDate.push_back(std::move(screenshots[order[d]]));
        datePlaceOf[order[d]] = d;
    }
    screenshots.clear();
    Search search(std::move(byDate));

    std::vector<qint64> stackSizeOfCopy(datePlaceOf.size(), 0); // by date place; 0: no older copy
    for (const clusterwalk::Run &run : search.stacks()) {
        if (run.size < size_t(ScreenshotClusterBuilder::minimumStackSize) || !search.isVetted(run))
            continue;
        // Every member but the newest is an older copy.
        for (size_t i = run.first; i + 1 < run.first + run.size; ++i)
            stackSizeOfCopy[i] = qint64(run.size);
    }

    std::vector<Candidate> result;
    for (const size_t place : datePlaceOf) {
        const Screenshot &screenshot = search.byDate()[place];
        if (stackSizeOfCopy[place] > 0) {
            result.push_back({ screenshot, true, olderCopyReason(stackSizeOfCopy[place]) });
            continue;
        }
        const Prepared &facts = search.prepared(place);
        const std::optional<double> score = screenshot.aestheticsScore;
        if (!facts.isGeometryUnresolvable && !facts.safeText && score && *score < nearBlankScoreBound)
            result.push_back({ screenshot, false, nearBlankReason(*score) });
    }
    std::stable_sort(result.begin(), result.end(), [](const Candidate &a, const Candidate &b) {
        return a.shot.aestheticsScore.value_or(unscoredSortKey)
            < b.shot.aestheticsScore.value_or(unscoredSortKey);
    });
    return result;
}

} // namespace tessaly
