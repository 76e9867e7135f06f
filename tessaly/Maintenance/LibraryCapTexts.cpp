/*
 * Builds the wording shown when a lower library limit would delete screenshots, and when that
 * deletion fails. Callers work out the excess once with the clamped subtraction and pass it to the
 * question's title, message and button, so the three agree on one number. There is no state, and
 * the functions can be called in any order.
 */
#include "tessaly/Maintenance/LibraryCapTexts.h"

#include <algorithm>

namespace tessaly {

int64_t LibraryCapTexts::excessCount(int64_t totalCount, int64_t newCap)
{
    // With 1200 screenshots and a limit of 1000 this gives 200; with 800 it gives 0 instead of
    // -200. The explicit template argument is needed because the literal 0 is an int and deduction
    // would fail.
    return std::max<int64_t>(0, totalCount - newCap);
}

QString LibraryCapTexts::title(int64_t excess)
{
    // Exactly 1 takes the singular; 0 takes the plural form like larger counts.
    return excess == 1 ? tr("Delete 1 Screenshot?") : tr("Delete %1 Screenshots?").arg(excess);
}

QString LibraryCapTexts::deleteButton(int64_t excess)
{
    return excess == 1 ? tr("Delete 1 Screenshot") : tr("Delete %1 Screenshots").arg(excess);
}

QString LibraryCapTexts::confirmationMessage(int64_t totalCount, int64_t newCap, int64_t excess)
{
    // Each arg() call fills the lowest-numbered marker left, so the calls must stay in the order
    // total, limit, excess.
    return tr(
        "Your library has %1 screenshots. A limit of %2 removes the %3 oldest from Tessaly's library and "
        "from its cloud copy on every computer that syncs with it \u2014 Tessaly never deletes anything "
        "from your screenshot folder on its own. Free Up Space moves synced screenshots to the Trash only "
        "after you confirm. This can't be undone.")
        .arg(totalCount)
        .arg(newCap)
        .arg(excess);
}

QString LibraryCapTexts::cleanupFailureText(int64_t count)
{
    return count == 1 ? tr("Couldn't delete screenshot") : tr("Couldn't delete %1 screenshots").arg(count);
}

QString LibraryCapTexts::failureReason(int64_t totalCount, int64_t newCap)
{
    // The unclamped difference is enough here, since clamping leaves 1 unchanged.
    if (totalCount - newCap == 1)
        return QStringLiteral("Couldn't delete screenshot");
    return QStringLiteral("Couldn't delete %1 screenshots").arg(excessCount(totalCount, newCap));
}

QString LibraryCapTexts::countMayGrowSentence()
{
    return tr("Syncing hasn't finished, so this count may still grow.");
}

QString LibraryCapTexts::importStopsSentence()
{
    return tr("The import will stop at the limit.");
}

} // namespace tessaly
