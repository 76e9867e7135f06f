/*
 * Builds the values that describe a toast and turns them into the text and icon of its card. The
 * factories store a case plus whatever that case needs: a message, one or two counts, or a flag.
 * title() and symbol() read these back, and isFailure() depends on symbol(). Equality compares the
 * stored fields, not the text, so restored(0) and restored(1) differ although both read
 * "Restored".
 */
#include "tessaly/UIKit/ToastKind.h"

namespace tessaly {

// Stores the count unchanged, zero and negative numbers included; title() decides whether it is
// shown.
ToastKind ToastKind::counted(Case kindCase, int64_t count)
{
    ToastKind kind(kindCase);
    kind.m_first = count;
    return kind;
}

ToastKind ToastKind::failed(QString message)
{
    ToastKind kind(Case::failed);
    kind.m_message = std::move(message);
    return kind;
}

ToastKind ToastKind::imported(int64_t newCount, int64_t scanned)
{
    ToastKind kind(Case::imported);
    kind.m_first = newCount;
    kind.m_second = scanned;
    return kind;
}

ToastKind ToastKind::trashed(int64_t count)
{
    return counted(Case::trashed, count);
}

ToastKind ToastKind::restored(int64_t count)
{
    return counted(Case::restored, count);
}

ToastKind ToastKind::deleted(int64_t count)
{
    return counted(Case::deleted, count);
}

ToastKind ToastKind::restoredOriginal(bool inTessalyOnly)
{
    ToastKind kind(Case::restoredOriginal);
    // Affects only the title; the icon is the same either way.
    kind.m_flag = inTessalyOnly;
    return kind;
}

QString ToastKind::copyFailedMessage()
{
    return tr("Couldn't copy image");
}

QString ToastKind::importFailedMessage()
{
    return tr("Couldn't import those screenshots");
}

QString ToastKind::title() const
{
    switch (m_case) {
    case Case::failed:
        // Shown as the caller passed it, so its language is fixed when the toast is made, while
        // the other titles are translated at each call.
        return m_message;
    case Case::imported:
        return tr("Imported %1 new \u00B7 %2 scanned").arg(m_first).arg(m_second);
    case Case::trashed:
        // trashed(1) reads "Moved to Trash" and trashed(5) "Moved 5 to Trash"; a count of 0 also
        // takes the form without a number.
        return m_first < 2 ? tr("Moved to Trash") : tr("Moved %1 to Trash").arg(m_first);
    case Case::restored:
        return m_first < 2 ? tr("Restored") : tr("Restored %1").arg(m_first);
    case Case::deleted:
        return m_first < 2 ? tr("Deleted") : tr("Deleted %1").arg(m_first);
    case Case::restoredOriginal:
        return m_flag ? tr("Restored in Tessaly") : tr("Restored");
    case Case::copied:
        return tr("Copied to Clipboard");
    case Case::droppedOut:
        return tr("Dropped");
    case Case::reportSent:
        return tr("Report Sent");
    case Case::markedPrivate:
        return tr("Marked as Private");
    case Case::unmarkedPrivate:
        return tr("Removed from Private");
    case Case::saved:
        return tr("Saved");
    case Case::keptInTessalyOnly:
        // This desktop has no photo library: what stayed behind is the copy the screenshot was
        // imported from.
        return tr("Kept in Tessaly only \u2014 the copy outside Tessaly couldn't be updated");
    case Case::restoreFailed:
        return tr("Couldn't restore the original");
    case Case::restoreNeedsInternet:
        return tr("Restoring needs an internet connection");
    case Case::alreadyInLibrary:
        return tr("Already in your library");
    }
    // Reached only by a value outside the enumeration. With no default label above, compilers can
    // warn when a new case has no title.
    return {};
}

SymbolIcon ToastKind::symbol() const
{
    switch (m_case) {
    case Case::failed:
    case Case::keptInTessalyOnly:
    case Case::restoreFailed:
    case Case::restoreNeedsInternet:
        return SymbolIcon::errorBadge;
    case Case::trashed:
    case Case::deleted:
        return SymbolIcon::trash;
    case Case::markedPrivate:
        return SymbolIcon::privateContent;
    // A new case gets the checkmark unless it is listed above, and a new failure must join the
    // first group or isFailure() will return false for it.
    default:
        return SymbolIcon::checkmark;
    }
}

} // namespace tessaly
