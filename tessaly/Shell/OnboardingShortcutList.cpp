/*
 * Picks one group out of the program's command entries and shows it as a flat two-column list of
 * titles and keys. rows() works out the texts without needing a widget, and setDigits() rebuilds
 * all the items from them.
 */
#include "tessaly/Shell/OnboardingShortcutList.h"

#include "tessaly/Shell/TessalyCommands.h"

#include <QHeaderView>

namespace tessaly {

namespace {
// Compared with each entry's group number in rows(); entries of other groups are left out.
constexpr int captureGroup = 3;
}

OnboardingShortcutList::OnboardingShortcutList(QWidget *parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("tessalyOnboardingShortcuts"));
    setAccessibleName(tr("Capture shortcuts"));
    setAccessibleDescription(tr("The keys that start each kind of capture"));
    setColumnCount(2);
    setHeaderLabels({ tr("Capture"), tr("Shortcut") });
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Default digits fill the list until the window passes the current ones.
    setDigits({});
}

QList<OnboardingShortcutList::Row> OnboardingShortcutList::rows(const HotKeyConfig::CaptureDigits &digits)
{
    QList<Row> rows;
    for (const TessalyCommands::Entry &entry : TessalyCommands::entries(digits)) {
        if (entry.group != captureGroup)
            continue;
        QString title = entry.title;
        // Drops a trailing ellipsis, which is a single QChar: "Capture Region…" becomes "Capture
        // Region".
        if (title.endsWith(QChar(0x2026)))
            title.chop(1);
        rows.append({ title,
            entry.shortcut.isEmpty() ? tr("From the tray menu") : entry.shortcut.toString(QKeySequence::NativeText) });
    }
    return rows;
}

void OnboardingShortcutList::setDigits(const HotKeyConfig::CaptureDigits &digits)
{
    clear();
    for (const Row &row : rows(digits)) {
        // Passing the tree as parent appends the item and hands over ownership; clear() deletes it
        // at the next rebuild.
        auto *item = new QTreeWidgetItem(this, { row.title, row.keys });
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Both columns carry the whole row's text, so it is read in full whichever cell is
        // current.
        item->setData(0, Qt::AccessibleTextRole, QStringLiteral("%1, %2").arg(row.title, row.keys));
        item->setData(1, Qt::AccessibleTextRole, QStringLiteral("%1, %2").arg(row.title, row.keys));
    }
    // With no rows this passes null, which leaves no current item.
    setCurrentItem(topLevelItem(0));
}

} // namespace tessaly
