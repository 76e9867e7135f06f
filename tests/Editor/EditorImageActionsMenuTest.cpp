/*
 * Checks the image actions menu, its sections, callbacks and reported events, and how
 * ToolKeyboardShortcut sets and clears a button's key. The menu tests pass callbacks that write
 * into one Recorded object. Events and host calls share its calls list, so a single comparison
 * proves both what ran and in which order.
 */
#include "tessaly/Editor/EditorImageActionsMenu.h"
#include "tessaly/Editor/ToolKeyboardShortcut.h"

#include <QAction>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// The recording callbacks hold a reference to this object, so it is declared before the menu and
// destroyed after it.
struct Recorded {
    std::vector<std::pair<QString, QMap<QString, QString>>> events;
    std::vector<QString> calls;
};

// The callbacks are matched to Actions by position: text, background, faces, restore. A change in
// the order of its members must be followed here.
EditorImageActionsMenu::Actions recordingActions(Recorded &r)
{
    return { [&r] { r.calls.push_back(QStringLiteral("text")); },
        [&r](BackgroundAction a) {
            r.calls.push_back(
                a == BackgroundAction::remove ? QStringLiteral("remove") : QStringLiteral("blur"));
        },
        [&r] { r.calls.push_back(QStringLiteral("faces")); },
        [&r] { r.calls.push_back(QStringLiteral("restore")); } };
}

EditorTrack recordingTrack(Recorded &r)
{
    return [&r](const QString &name, const QMap<QString, QString> &properties) {
        r.events.emplace_back(name, properties);
        // The event comes before the callback runs.
        r.calls.push_back(QStringLiteral("event"));
    };
}

// Section headers are separators that carry text in Qt; the brackets keep them apart from items,
// so "[Redact]" is a header and "Redact faces" an item.
QStringList titles(const QMenu &menu)
{
    QStringList result;
    for (QAction *action : menu.actions())
        result << (action->isSeparator() ? QStringLiteral("[%1]").arg(action->text()) : action->text());
    return result;
}

// Passes over separators, so a header never stands in for an item. Gives null when no title
// matches, which the caller must check before triggering.
QAction *find(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions())
        if (!action->isSeparator() && action->text() == title)
            return action;
    return nullptr;
}

TEST(EditorImageActionsMenu, SectionsFollowTheRestoreFlag)
{
    Recorded r;
    EditorImageActionsMenu menu(recordingActions(r), recordingTrack(r));
    EXPECT_EQ(titles(menu),
        (QStringList { "[Redact]", "Redact all text", "Redact faces", "[Background]", "Remove background",
            "Blur background" }));
    menu.setShowRestoreOriginal(true);
    // The first six entries are two headers with two items each; the restore section is appended
    // from index 6 on.
    EXPECT_EQ(titles(menu).mid(6), (QStringList { "[Restore]", "Restore Original" }));
    menu.setShowRestoreOriginal(false);
    // Hiding must remove the header along with its item, or seven entries would remain.
    EXPECT_EQ(titles(menu).size(), 6);
}

struct ItemCase {
    const char *title;
    std::vector<QString> calls;
    const char *tool; // empty: no event
};

TEST(EditorImageActionsMenu, ItemsCallTheHostAndReportOnlyFacesAndBlur)
{
    const ItemCase cases[] = {
        { "Redact all text", { "text" }, "" },
        { "Redact faces", { "event", "faces" }, "blur_faces" },
        { "Remove background", { "remove" }, "" },
        { "Blur background", { "event", "blur" }, "blur_bg" },
        { "Restore Original", { "restore" }, "" },
    };
    for (const ItemCase &c : cases) {
        // A new recorder and menu for each case keep calls from one item out of the next
        // comparison.
        Recorded r;
        EditorImageActionsMenu menu(recordingActions(r), recordingTrack(r));
        menu.setShowRestoreOriginal(true);
        QAction *action = find(menu, QString::fromLatin1(c.title));
        ASSERT_NE(action, nullptr) << c.title;
        action->trigger();
        EXPECT_EQ(r.calls, c.calls) << c.title;
        // Cases without a tool need no further check: their expected calls hold no "event" entry,
        // so a stray report has already failed the comparison above.
        if (*c.tool) {
            ASSERT_EQ(r.events.size(), 1u);
            EXPECT_EQ(r.events[0].first, QStringLiteral("editor_tool_selected"));
            EXPECT_EQ(r.events[0].second, (QMap<QString, QString> { { "tool", c.tool } }));
        }
    }
}

// Applies four shortcuts to the same button in turn, so each must replace what the last one left:
// the key is set, cleared while typing, set again, and cleared when there is no key.
TEST(ToolKeyboardShortcut, BareKeyUnlessTyping)
{
    QToolButton button;
    ToolKeyboardShortcut { QChar(u'c'), false }.applyTo(button);
    EXPECT_EQ(ToolKeyboardShortcut::activeKey(button), QKeySequence(Qt::Key_C));
    ToolKeyboardShortcut { QChar(u'c'), true }.applyTo(button);
    EXPECT_TRUE(ToolKeyboardShortcut::activeKey(button).isEmpty());
    ToolKeyboardShortcut { QChar(u'c'), false }.applyTo(button);
    EXPECT_EQ(ToolKeyboardShortcut::activeKey(button), QKeySequence(Qt::Key_C));
    ToolKeyboardShortcut { std::nullopt, false }.applyTo(button);
    EXPECT_TRUE(ToolKeyboardShortcut::activeKey(button).isEmpty());
}

} // namespace
} // namespace tessaly
