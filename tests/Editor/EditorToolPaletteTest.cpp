/*
 * Drives the editor's tool palette through its real buttons, menu and shortcuts, and checks what
 * reaches the model, the stored settings, the reporting callback and the help popup. Changes run
 * both ways: a click on the palette changes the model, and a change made on the model must show in
 * the palette. Help depends on a stored list of tools already explained and on a flag that spares
 * the popup one tool change. The popup learns of changes through posted events, so tests settle
 * before reading it, while card animations move only when the manual clock is advanced.
 */
#include "tessaly/Editor/EditorToolPalette.h"

#include "Core/ManualClock.h"
#include "Drawing/AnnotationEditorModel.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Editor/EditorColorSwatch.h"
#include "tessaly/Editor/EditorCustomColorCell.h"
#include "tessaly/Editor/EditorInkColorRow.h"
#include "tessaly/Editor/EditorInkColors.h"
#include "tessaly/Editor/EditorPaletteButton.h"
#include "tessaly/Editor/EditorStrokeWidthControl.h"
#include "tessaly/Editor/EditorToolOptionsGroup.h"
#include "tessaly/Editor/ToolKeyboardShortcut.h"

#include <QAccessible>
#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tessaly {
namespace {

using Tool = Stroke::Tool;
using namespace std::chrono_literals;

// Holds everything the palette refers to, plus a record of what it reports to its host.
class EditorToolPaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings live in a temporary folder, so tests start with no tool explained and leave
        // the user's own settings alone.
        ASSERT_TRUE(folder.isValid());
        settings = std::make_unique<QSettings>(folder.filePath("Tessaly.conf"), QSettings::IniFormat);
        // Set before the palette is built, so that select is the starting tool and a click on any
        // other tool counts as a change.
        model.setTool(Tool::select);
        make();
    }

    void make()
    {
        // Destroys the old palette before the new one is constructed. Assignment alone would build
        // the second while the first still followed the same model.
        palette.reset();
        palette = std::make_unique<EditorToolPalette>(model, *settings, clock,
            EditorImageActionsMenu::Actions { [this] { ++redactTextCalls; }, {}, {}, {} },
            [this](const QString &name, const QMap<QString, QString> &properties) {
                // Checked on every report, so an event under another name fails whichever test
                // caused it.
                EXPECT_EQ(name, QStringLiteral("editor_tool_selected"));
                reported << properties.value(QStringLiteral("tool"));
            });
        palette->resize(1400, 200);
        // isVisible is false for children of a hidden window, so the visibility checks need the
        // palette shown.
        palette->show();
    }

    // A click is the user's path, with reporting and first-time help. Setting the tool on the
    // model is the other path, and several tests rely on the difference.
    void click(Tool tool) { QTest::mouseClick(palette->toolButton(tool), Qt::LeftButton); }

    // The popup hears tool changes once the action that made them is over.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    QStringList stored() const
    {
        QStringList list = settings->value(QLatin1String(EditorToolPalette::helpSeenToolsKey)).toStringList();
        // Sorted so that comparisons do not depend on the order in which tools were stored.
        list.sort();
        return list;
    }

    QString helpTitle() const
    {
        // The first label of the popup is its title and the second its description. A popup that
        // was never filled gives an empty title.
        const auto labels = palette->helpPopup()->findChildren<QLabel *>();
        return labels.isEmpty() ? QString() : labels.first()->text();
    }

    // Order matters on destruction: the palette goes first, then the model and the settings, which
    // may still write their file, and the folder last.
    QTemporaryDir folder;
    ManualClock clock;
    std::unique_ptr<QSettings> settings;
    AnnotationEditorModel model;
    std::unique_ptr<EditorToolPalette> palette;
    QStringList reported;
    int redactTextCalls = 0;
};

TEST_F(EditorToolPaletteTest, FirstPenClickReportsStoresAndExplains)
{
    click(Tool::pen);
    EXPECT_EQ(model.tool(), Tool::pen);
    // The click on a new tool has several effects at once: the model changes, the choice is
    // reported, the tool is stored as explained, and the help opens with the suppress flag armed.
    EXPECT_EQ(reported, QStringList { "pen" });
    EXPECT_EQ(stored(), QStringList { "pen" });
    ASSERT_TRUE(palette->isHelpShown());
    EXPECT_TRUE(palette->helpPopup()->isVisible());
    EXPECT_EQ(helpTitle(), QStringLiteral("Pen"));
    const auto labels = palette->helpPopup()->findChildren<QLabel *>();
    EXPECT_EQ(labels.at(1)->text(), QStringLiteral("Draw freehand"));
    EXPECT_TRUE(palette->suppressNextHelpReset());

    // The pen is already current, so this click is no change: nothing is reported or stored again,
    // and the open help stays.
    click(Tool::pen);
    settle();
    EXPECT_EQ(reported, QStringList { "pen" });
    EXPECT_EQ(stored(), QStringList { "pen" });
    EXPECT_TRUE(palette->isHelpShown());
}

TEST_F(EditorToolPaletteTest, OnlyPenCropAndRedactAreReportedAndOnlyOnAChange)
{
    for (Tool tool : { Tool::highlighter, Tool::arrow, Tool::shape, Tool::text, Tool::number,
             Tool::objectRedact, Tool::select })
        click(tool);
    // Seven tools were clicked without a report, although each of the first six was a real change.
    EXPECT_TRUE(reported.isEmpty());
    click(Tool::crop);
    click(Tool::redact);
    // The repeated click adds nothing, so four clicks give three reports. Note that the redact
    // tool is reported as "redact_box".
    click(Tool::redact);
    click(Tool::pen);
    EXPECT_EQ(reported, (QStringList { "crop", "redact_box", "pen" }));
}

TEST_F(EditorToolPaletteTest, TheNextChangeAfterAFirstTimeSelectionKeepsTheHelp)
{
    click(Tool::highlighter);
    settle();
    ASSERT_TRUE(palette->isHelpShown());
    // Armed by the first-time click and used up by the next change of tool, whatever causes it.
    EXPECT_TRUE(palette->suppressNextHelpReset());
    // Any kind of change: here the model's own (as the keyboard's would be).
    model.setTool(Tool::arrow);
    settle();
    EXPECT_TRUE(palette->isHelpShown());
    EXPECT_FALSE(palette->suppressNextHelpReset());
    EXPECT_EQ(helpTitle(), QStringLiteral("Arrow"));
    // The flag was spent on the arrow, so this change closes the popup.
    model.setTool(Tool::shape);
    settle();
    EXPECT_FALSE(palette->isHelpShown());
    EXPECT_FALSE(palette->helpPopup()->isVisible());
}

TEST_F(EditorToolPaletteTest, HelpOfTheSelectedToolNeverExplainedDoesNotSuppress)
{
    // Select is already current but was never explained, so the click opens its help. No change of
    // tool took place, so the flag stays off.
    click(Tool::select);
    settle();
    EXPECT_TRUE(palette->isHelpShown());
    EXPECT_FALSE(palette->suppressNextHelpReset());
    // The pen was never explained either, but it is set on the model and not clicked, so the popup
    // closes instead of moving on to the pen.
    model.setTool(Tool::pen);
    settle();
    EXPECT_FALSE(palette->isHelpShown());
}

TEST_F(EditorToolPaletteTest, HelpButtonOpensTheCurrentToolsHelpAnyNumberOfTimes)
{
    // Only crop counts as explained here, which sets up the two opposite clicks further down.
    settings->setValue(QLatin1String(EditorToolPalette::helpSeenToolsKey), QStringList { "crop" });
    palette->helpButton()->click();
    EXPECT_TRUE(palette->isHelpShown());
    EXPECT_EQ(helpTitle(), QStringLiteral("Select"));
    // The button opens and does not toggle, so a second click leaves the help up.
    palette->helpButton()->click();
    EXPECT_TRUE(palette->isHelpShown());
    // Asking for help does not mark the tool as explained: select is missing from the list.
    EXPECT_EQ(stored(), QStringList { "crop" });

    // A never-explained tool keeps it open on its own text...
    click(Tool::number);
    settle();
    EXPECT_TRUE(palette->isHelpShown());
    EXPECT_EQ(helpTitle(), QStringLiteral("Number"));
    // ...an explained one closes it.
    click(Tool::crop);
    settle();
    EXPECT_FALSE(palette->isHelpShown());
    // Dismissed from outside: the flag follows.
    palette->helpButton()->click();
    // Hides the popup directly, bypassing the palette, which must still notice.
    palette->helpPopup()->hide();
    EXPECT_FALSE(palette->isHelpShown());
}

TEST_F(EditorToolPaletteTest, SeenToolsReadTolerantly)
{
    // A value of the wrong kind gives an empty set, not a tool called "42".
    settings->setValue(QLatin1String(EditorToolPalette::helpSeenToolsKey), 42);
    EXPECT_TRUE(EditorToolPalette::readHelpSeenTools(*settings).isEmpty());
    settings->setValue(QLatin1String(EditorToolPalette::helpSeenToolsKey), QStringList { "pen" });
    // QSettings holds changes back for a while; this writes them to the file now.
    settings->sync();
    // Read back from the file, where a list of one is kept as plain text.
    QSettings again(settings->fileName(), QSettings::IniFormat);
    EXPECT_EQ(EditorToolPalette::readHelpSeenTools(again), QSet<QString> { "pen" });
    // The pen was stored as explained by hand, so even its first click in this palette opens no
    // help.
    click(Tool::pen);
    EXPECT_FALSE(palette->isHelpShown());
}

TEST_F(EditorToolPaletteTest, TooltipsShortcutsAndProcessing)
{
    EXPECT_EQ(palette->toolButton(Tool::crop)->toolTip(),
        QStringLiteral("Drag the corners to set the area you want to keep  (C)"));
    EXPECT_EQ(ToolKeyboardShortcut::activeKey(*palette->toolButton(Tool::crop)), QKeySequence(Qt::Key_C));
    model.setTool(Tool::text);
    // While text is being typed, a bare C or E has to reach the text. The buttons therefore give
    // up their keys, and get them back once the pending location is cleared.
    model.setPendingTextLocation(QPointF(0.5, 0.5));
    EXPECT_TRUE(ToolKeyboardShortcut::activeKey(*palette->toolButton(Tool::crop)).isEmpty());
    EXPECT_TRUE(ToolKeyboardShortcut::activeKey(*palette->eyedropperButton()).isEmpty());
    model.setPendingTextLocation(std::nullopt);
    EXPECT_EQ(ToolKeyboardShortcut::activeKey(*palette->toolButton(Tool::crop)), QKeySequence(Qt::Key_C));

    EditorPaletteButton *menu = palette->imageActionsButton();
    EXPECT_EQ(
        menu->toolTip(), QStringLiteral("Cover every face or all text at once, or change the background"));
    // Processing disables only the image actions. Its tooltip switches to the reason for the wait,
    // and the pen stays usable.
    palette->setProcessing(true);
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_DOUBLE_EQ(menu->opacity(), 0.35);
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Wait for the current operation to finish"));
    EXPECT_TRUE(palette->toolButton(Tool::pen)->isEnabled());
    palette->setProcessing(false);
    EXPECT_TRUE(menu->isEnabled());
}

TEST_F(EditorToolPaletteTest, ABareKeyPicksTheTool)
{
    palette->activateWindow();
    // Shortcuts are matched only in the active window, so the test cannot go on without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(palette.get()));
    QTest::keyClick(palette.get(), Qt::Key_R);
    EXPECT_EQ(model.tool(), Tool::shape);
    // The first use opened the help, which holds the keyboard: the next key closes it and acts.
    ASSERT_TRUE(palette->isHelpShown());
    // Sent to the popup because that is where the keyboard is. One key press must do both things:
    // close the help and toggle the fill.
    QTest::keyClick(palette->helpPopup(), Qt::Key_F);
    EXPECT_FALSE(palette->isHelpShown());
    EXPECT_TRUE(model.shapeFilled());
    QTest::keyClick(palette.get(), Qt::Key_E);
    EXPECT_TRUE(model.isEyedropperActive());
    // Switched off by hand first, so that the last check shows E being left to the text and not a
    // second toggle.
    model.setIsEyedropperActive(false);
    model.setTool(Tool::text);
    model.setPendingTextLocation(QPointF(0.5, 0.5));
    QTest::keyClick(palette.get(), Qt::Key_E);
    EXPECT_FALSE(model.isEyedropperActive());
}

TEST_F(EditorToolPaletteTest, OptionsAndInkFollowTheTool)
{
    // Neither tool draws with ink, so both the options and the colour row are hidden.
    for (Tool tool : { Tool::select, Tool::crop }) {
        model.setTool(tool);
        EXPECT_FALSE(palette->toolOptions()->isVisible()) << toString(tool).toStdString();
        EXPECT_FALSE(palette->inkColorRow()->isVisible()) << toString(tool).toStdString();
    }
    model.setTool(Tool::pen);
    EXPECT_TRUE(palette->toolOptions()->isVisible());
    EXPECT_TRUE(palette->inkColorRow()->isVisible());
    // The pen has no options of its own to choose from, yet the group is visible because it
    // carries the stroke width.
    EXPECT_TRUE(palette->toolOptions()->optionButtons().empty());
    EXPECT_NE(palette->toolOptions()->strokeWidth(), nullptr);
}

TEST_F(EditorToolPaletteTest, ArrangementFollowsTheWidth)
{
    model.setTool(Tool::pen);
    palette->resize(1600, 200);
    EXPECT_EQ(palette->arrangement(), EditorToolPalette::Arrangement::oneRow);
    std::vector<EditorToolPalette::Arrangement> seen;
    // Narrows the palette from 1600 to 200 in steps of 20 and notes the arrangement only when it
    // differs from the last one. An arrangement that flickered back at some width would appear
    // twice in the list and fail the comparison.
    for (int width = 1600; width >= 200; width -= 20) {
        palette->resize(width, 400);
        if (seen.empty() || seen.back() != palette->arrangement())
            seen.push_back(palette->arrangement());
    }
    using A = EditorToolPalette::Arrangement;
    EXPECT_EQ(seen, (std::vector<A> { A::oneRow, A::twoRows, A::threeRows, A::column }));
    // Read at the last width of the loop, 200. Widening again must undo the split.
    EXPECT_TRUE(palette->drawGroupInTwoRows());
    palette->resize(1600, 200);
    EXPECT_FALSE(palette->drawGroupInTwoRows());
}

TEST_F(EditorToolPaletteTest, EveryControlHasAnAccessibleName)
{
    // The shape tool brings its option buttons, the fill toggle and the ink row, so more controls
    // are covered than with select.
    model.setTool(Tool::shape);
    const auto buttons = palette->findChildren<QAbstractButton *>();
    // Keeps the loop from passing on an empty or nearly empty list.
    EXPECT_GT(buttons.size(), 20);
    for (QAbstractButton *button : buttons)
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->metaObject()->className();
    for (QWidget *group : { palette->regionGroup(), palette->drawGroup(), palette->utilityGroup() })
        EXPECT_FALSE(group->accessibleName().isEmpty());
    EXPECT_EQ(palette->helpButton()->accessibleName(), QStringLiteral("About the selected tool"));
    EXPECT_EQ(palette->helpButton()->toolTip(), QStringLiteral("About the selected tool"));
    // The selected tool reads as checked.
    QAccessibleInterface *shape = QAccessible::queryAccessibleInterface(palette->toolButton(Tool::shape));
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(shape->state().checked);
}

TEST_F(EditorToolPaletteTest, MenuItemsReachTheHost)
{
    // Finds the item by its text and triggers it without opening the menu. If the text changed,
    // nothing would be triggered and the count would stay 0.
    const auto actions = palette->imageActionsMenu()->actions();
    for (QAction *action : actions)
        if (action->text() == QStringLiteral("Redact all text"))
            action->trigger();
    EXPECT_EQ(redactTextCalls, 1);
}

// ---- ink, width and style controls ------------------------------------------------------------

TEST_F(EditorToolPaletteTest, SwatchesSelectOnExactEquality)
{
    model.setTool(Tool::pen);
    EditorInkColorRow *row = palette->inkColorRow();
    model.setColor(annotationColorPalette[0]);
    EXPECT_TRUE(row->swatches()[0]->isSelected());
    EXPECT_FALSE(row->customCell()->isCustom());
    // The same red at half opacity is a different colour: no swatch may claim it, and the custom
    // cell takes it over.
    CodableColor translucentRed = annotationColorPalette[0];
    translucentRed.alpha = 0.5f;
    model.setColor(translucentRed);
    EXPECT_FALSE(row->swatches()[0]->isSelected());
    EXPECT_TRUE(row->customCell()->isCustom());
    QTest::mouseClick(row->swatches()[4], Qt::LeftButton);
    EXPECT_EQ(model.color(), annotationColorPalette[4]);
    EXPECT_EQ(row->swatches()[4]->accessibleName(), QStringLiteral("Blue"));
    EXPECT_EQ(row->swatches()[4]->toolTip(), QStringLiteral("Blue"));
    // Indexes count from 0, and one without a name of its own falls back to its position, so 8
    // reads as "Color 9".
    EXPECT_EQ(colorName(8), QStringLiteral("Color 9"));
}

TEST_F(EditorToolPaletteTest, CheckmarkInkFollowsLightness)
{
    // One answer for each palette colour, in palette order. The loop runs over the palette's size,
    // so a change to the palette needs a matching change here.
    const bool dark[] = { false, true, true, false, false, false, false, true };
    for (size_t i = 0; i < annotationColorPalette.size(); ++i)
        EXPECT_EQ(inkWantsDarkMark(annotationColorPalette[i]), dark[i]) << colorName(int(i)).toStdString();
    model.setTool(Tool::pen);
    model.setColor(annotationColorPalette[1]);
    EditorColorSwatch *orange = palette->inkColorRow()->swatches()[1];
    // Orange is the selected swatch, but colour alone marks it until the setting asks for a sign
    // that does not rely on colour.
    EXPECT_FALSE(orange->showsCheckmark());
    palette->setDifferentiateWithoutColor(true);
    EXPECT_TRUE(orange->showsCheckmark());
}

TEST_F(EditorToolPaletteTest, CustomColourComesFromTheDialogAsSrgbFloats)
{
    model.setTool(Tool::pen);
    EditorCustomColorCell *cell = palette->inkColorRow()->customCell();
    QTest::mouseClick(cell, Qt::LeftButton);
    // The click returns while the dialog is still open, so the test can fill it in and accept it
    // itself.
    ASSERT_NE(cell->dialog(), nullptr);
    EXPECT_TRUE(cell->dialog()->testOption(QColorDialog::ShowAlphaChannel));
    cell->dialog()->setCurrentColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f));
    cell->dialog()->accept();
    // The dialog itself works in 8-bit steps.
    EXPECT_NEAR(model.color().red, 0.25f, 1.0f / 255);
    // Half of 255 is 127.5, so the nearest 8-bit value is off by half a step, about 0.002. The
    // tolerance of one step, about 0.004, covers that.
    EXPECT_NEAR(model.color().green, 0.5f, 1.0f / 255);
    EXPECT_NEAR(model.color().blue, 0.75f, 1.0f / 255);
    EXPECT_NEAR(model.color().alpha, 0.5f, 1.0f / 255);
    EXPECT_TRUE(cell->isCustom());
    EXPECT_EQ(cell->accessibleName(), QStringLiteral("Custom color"));
}

TEST_F(EditorToolPaletteTest, ShapeOptionsAndTheFillToggle)
{
    model.setTool(Tool::shape);
    EditorToolOptionsGroup *options = palette->toolOptions();
    ASSERT_EQ(options->optionButtons().size(), 3u);
    EXPECT_EQ(options->optionButtons()[1]->toolTip(), QStringLiteral("Ellipse"));
    ASSERT_NE(options->fillToggle(), nullptr);
    EXPECT_EQ(options->fillToggle()->toolTip(), QStringLiteral("Outlined shape  (F)"));
    EXPECT_EQ(options->fillToggle()->symbol(), SymbolIcon::outlineSquare);
    // The toggle's tooltip and symbol describe the current state, not what a click would do:
    // filled now reads as "Filled shape".
    options->fillToggle()->click();
    EXPECT_TRUE(model.shapeFilled());
    EXPECT_EQ(options->fillToggle()->toolTip(), QStringLiteral("Filled shape  (F)"));
    EXPECT_EQ(options->fillToggle()->symbol(), SymbolIcon::fillSquare);
    options->optionButtons()[1]->click();
    // Carries out the deletions the click has scheduled, so that replaced controls are gone. The
    // buttons are fetched from the group again after each click for the same reason.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model.shapeKind(), Stroke::ShapeKind::ellipse);
    // The symbol combines both choices: the fill set earlier is kept, and its outline is now that
    // of the ellipse.
    EXPECT_EQ(options->fillToggle()->symbol(), SymbolIcon::fillCircle);
    options->optionButtons()[2]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The third kind has no inside to fill, so the toggle does not exist for it.
    EXPECT_EQ(options->fillToggle(), nullptr);
}

TEST_F(EditorToolPaletteTest, RedactionStylesBesideTheWidth)
{
    for (Tool tool : { Tool::redact, Tool::objectRedact }) {
        model.setTool(tool);
        EditorToolOptionsGroup *options = palette->toolOptions();
        QStringList labels;
        for (EditorPaletteButton *b : options->optionButtons())
            labels << b->accessibleName();
        EXPECT_EQ(labels, (QStringList { "Blur", "Pixelate", "Solid" }));
        EXPECT_NE(options->strokeWidth(), nullptr);
        EXPECT_TRUE(palette->inkColorRow()->isVisible());
        options->optionButtons()[2]->click();
        EXPECT_EQ(model.redactStyle(), Stroke::RedactStyle::solid);
        EXPECT_TRUE(options->optionButtons()[2]->isSelected());
        // Puts the style back to blur, so that the second tool's click on Solid has something to
        // change.
        model.setRedactStyle(Stroke::RedactStyle::blur);
    }
}

TEST_F(EditorToolPaletteTest, WidthSliderMovesInWholeStepsAndSpeaksPoints)
{
    model.setTool(Tool::pen);
    EditorStrokeWidthSlider *slider = palette->toolOptions()->strokeWidth()->slider();
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 12);
    EXPECT_EQ(palette->toolOptions()->strokeWidth()->width(), 160);
    // First the slider writes to the model, then the model writes to the slider; both directions
    // must work without undoing each other.
    slider->setValue(7);
    EXPECT_EQ(model.lineWidth(), 7);
    model.setLineWidth(4);
    EXPECT_EQ(slider->value(), 4);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Stroke width"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("4 points"));
    // The width may be fractional, but the spoken value drops the fraction: 4.7 reads as 4, where
    // rounding would give 5.
    model.setLineWidth(4.7);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("4 points"));
}

TEST_F(EditorToolPaletteTest, EyedropperToggles)
{
    EditorPaletteButton *eyedropper = palette->eyedropperButton();
    EXPECT_EQ(eyedropper->toolTip(), QStringLiteral("Pick up a color from the image to draw with  (E)"));
    // Symbol and tooltip follow the active state, and a second click leaves the mode without a
    // colour having been picked.
    eyedropper->click();
    EXPECT_TRUE(model.isEyedropperActive());
    EXPECT_EQ(eyedropper->symbol(), SymbolIcon::eyedropperActive);
    EXPECT_EQ(eyedropper->toolTip(), QStringLiteral("Click anywhere on the image to pick up that color  (E)"));
    eyedropper->click();
    EXPECT_FALSE(model.isEyedropperActive());
}

TEST_F(EditorToolPaletteTest, AToolChangeEasesTheCardToItsNewWidth)
{
    // shownCardWidth is what is drawn at this moment, cardWidth the width the card is heading for.
    // At rest the two agree.
    const double before = palette->shownCardWidth();
    model.setTool(Tool::pen); // the ink row joins the card
    const int after = palette->cardWidth();
    ASSERT_GT(after, before);
    EXPECT_TRUE(palette->isAnimating());
    // The clock has not moved yet, so the drawn width is still the old one although the target has
    // changed.
    EXPECT_DOUBLE_EQ(palette->shownCardWidth(), before);
    // Ease in and out: slow at the start, half way at half time, slow at the end.
    clock.advance(32ms);
    const double early = palette->shownCardWidth();
    EXPECT_GT(early, before);
    // The ease lasts 150 ms. At an even pace, 32 ms would cover 32 / 150, about 21 percent of the
    // way; a slow start must have covered less.
    EXPECT_LT(early - before, (after - before) * 32.0 / 150.0);
    // Now at 80 ms, just past half time, where the card has to be strictly between the two widths.
    clock.advance(48ms);
    const double middle = palette->shownCardWidth();
    EXPECT_GT(middle, early);
    EXPECT_LT(middle, after);
    // 32 + 48 + 70 makes exactly 150 ms, the end of the ease.
    clock.advance(70ms);
    EXPECT_FALSE(palette->isAnimating());
    EXPECT_DOUBLE_EQ(palette->shownCardWidth(), after);

    // The same tool again changes nothing to ease.
    model.setTool(Tool::pen);
    EXPECT_FALSE(palette->isAnimating());
}

TEST_F(EditorToolPaletteTest, TheEditorSettingsReduceMotionAndMarkTheSwatch)
{
    AppSettings app(*settings, nullptr, [] { return true; });
    palette->followSettings(app);
    model.setTool(Tool::pen);
    model.setColor(annotationColorPalette[1]);
    EXPECT_FALSE(palette->inkColorRow()->swatches()[1]->showsCheckmark());
    // Lets the ease started by the pen run out, so that the later checks of isAnimating concern
    // only the changes made after this.
    clock.advance(1s);

    app.setEditorReduceMotion(true);
    app.setEditorDifferentiateWithoutColor(true);
    // The palette follows the settings live: the swatch gains its mark without being selected
    // again.
    EXPECT_TRUE(palette->inkColorRow()->swatches()[1]->showsCheckmark());
    model.setTool(Tool::select);
    EXPECT_FALSE(palette->isAnimating()) << "with motion reduced the card changes at once";
    EXPECT_DOUBLE_EQ(palette->shownCardWidth(), palette->cardWidth());

    // Turned on while an ease runs, the card jumps to its end.
    app.setEditorReduceMotion(false);
    model.setTool(Tool::pen);
    ASSERT_TRUE(palette->isAnimating());
    app.setEditorReduceMotion(true);
    EXPECT_FALSE(palette->isAnimating());
    EXPECT_DOUBLE_EQ(palette->shownCardWidth(), palette->cardWidth());

    // A palette made later reads the stored settings.
    make();
    // The stored values must take effect on following the settings, as no change signal comes
    // after this point. The step from pen to select alters the card's width, so it would animate
    // otherwise.
    palette->followSettings(app);
    model.setTool(Tool::select);
    EXPECT_FALSE(palette->isAnimating());
    EXPECT_TRUE(settings->value(QStringLiteral("editor.reduceMotion")).toBool());
}

} // namespace
} // namespace tessaly
