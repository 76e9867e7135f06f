#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdint>

namespace tessaly {

// What the library limit's questions and failures say, shared by the settings section and the
// confirmation the store raises on its own. Counts of screenshots to delete are never negative.
struct LibraryCapTexts {
    Q_DECLARE_TR_FUNCTIONS(LibraryCapTexts)

public:
    // max(0, totalCount - newCap): what a limit removes.
    static int64_t excessCount(int64_t totalCount, int64_t newCap);
    // "Delete N Screenshots?"
    static QString title(int64_t excess);
    // "Delete N Screenshots", the destructive button.
    static QString deleteButton(int64_t excess);
    static QString confirmationMessage(int64_t totalCount, int64_t newCap, int64_t excess);
    // "Couldn't delete screenshot" for 1, else "Couldn't delete N screenshots".
    static QString cleanupFailureText(int64_t count);
    // The reason reported with a failed trim, not translated: the failure report is read by us.
    static QString failureReason(int64_t totalCount, int64_t newCap);
    static QString countMayGrowSentence();
    static QString importStopsSentence();
};

} // namespace tessaly
