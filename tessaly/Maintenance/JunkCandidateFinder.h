#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

#include <vector>

namespace tessaly {

// Proposes screenshots the user can most likely throw away: the older copies inside stacks of
// near-duplicates, and near-blank screenshots without recognised text. It only proposes; the
// junk triage decides with the user. A pure function of its input, safe on any thread.
class JunkCandidateFinder {
public:
    struct Candidate {
        Screenshot shot;
        bool isDuplicate = false; // an older copy in a stack; false for a near-blank screenshot
        QString reason; // one line, localised

        const QUuid &id() const { return shot.id(); }
    };

    // Stacking as the feed stacks, tighter on shape so that only true copies qualify.
    static constexpr int maxMembers = 8;
    static constexpr double maxGap = 120.0; // seconds
    static constexpr double maxSpan = 600.0; // seconds
    static constexpr double aspectTolerance = 0.06;
    // On the aesthetics heuristic's scale (-1...1): a plain white or black picture scores -1, a
    // flat mid-grey one -0.6, interface screenshots with text well above -0.5.
    static constexpr double nearBlankScoreBound = -0.5;
    // An unscored candidate sorts as this.
    static constexpr double unscoredSortKey = 1.0;

    // Candidates in display order: lowest aesthetics score first, ties in input order. Never
    // looks at the Trash flag; the caller chooses what to pass. Stacks form as the feed's stack
    // builder forms them (its own walk, with the settings above). Takes the list by value, so
    // that a caller done with it can hand it over instead of having it copied.
    static std::vector<Candidate> candidates(std::vector<Screenshot> screenshots);

    static QString olderCopyReason(qint64 stackSize);
    static QString nearBlankReason(double score);
};

} // namespace tessaly
