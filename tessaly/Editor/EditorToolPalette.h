#pragma once

#include "Drawing/Stroke.h"
#include "tessaly/Editor/BackgroundAction.h"
#include "tessaly/Editor/EditorImageActionsMenu.h"
#include "tessaly/Editor/EditorTelemetry.h"
#include "tessaly/UIKit/ClockAnimation.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>
#include <vector>

class QBoxLayout;
class QKeyEvent;
class QLabel;
class QSettings;
class QVBoxLayout;

namespace tessaly {

class AnnotationEditorModel;
class AppSettings;
class Clock;
class EditorInkColorRow;
class EditorPaletteButton;
class EditorToolOptionsGroup;

// The floating card of the annotation editor: the ten tools in two labelled groups, the options
// of the current tool, the eyedropper and the image actions menu, the ink row and a help button.
// The first time the user picks a tool a small popup explains it; which tools have been
// explained is kept in the settings under "editor.toolHelpSeenTools". Picking the pen, crop or
// redaction tool is reported. The card takes the first of four arrangements (one row, two rows,
// three rows, one column) that fits the width it is given; when a tool change alters the card's
// width, the card eases to its new width over 0.15 s on the injected clock (at once with motion
// reduced). Main thread.
class EditorToolPalette : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *helpSeenToolsKey = "editor.toolHelpSeenTools";

    enum class ToolGroup { region, draw, utility };
    struct ToolItem {
        ToolGroup group;
        Stroke::Tool tool;
        SymbolIcon icon;
        QString label;
        QString hint;
        QChar shortcutKey;
    };
    // The ten tool buttons in table order (region, then draw), built once.
    static const std::vector<ToolItem> &allToolItems();
    static bool showsStyleOptions(Stroke::Tool tool);
    static bool showsInkControls(Stroke::Tool tool);
    // The explained tools as the settings hold them; anything but a list of texts is none.
    static QSet<QString> readHelpSeenTools(QSettings &settings);

    enum class Arrangement { oneRow, twoRows, threeRows, column };

    static constexpr std::chrono::milliseconds toolChangeDuration { 150 };
    // The padding between the card's edge and its content, on the left and right.
    static constexpr int cardPadding = 12;

    EditorToolPalette(AnnotationEditorModel &model, QSettings &settings, Clock &clock,
        EditorImageActionsMenu::Actions actions, EditorTrack track, QWidget *parent = nullptr);
    ~EditorToolPalette() override;

    void setProcessing(bool processing);
    void setShowRestoreOriginal(bool show);
    void setDifferentiateWithoutColor(bool on);
    void setReduceMotion(bool reduce);
    // Follows the editor's reduce-motion and differentiate-without-colour settings from now on
    // (the settings must outlive the palette or be destroyed first).
    void followSettings(AppSettings &settings);

    // The tool button of `tool`.
    EditorPaletteButton *toolButton(Stroke::Tool tool) const;
    EditorPaletteButton *eyedropperButton() const { return m_eyedropper; }
    EditorPaletteButton *imageActionsButton() const { return m_imageActions; }
    EditorPaletteButton *helpButton() const { return m_help; }
    EditorImageActionsMenu *imageActionsMenu() const { return m_menu; }
    EditorToolOptionsGroup *toolOptions() const { return m_options; }
    EditorInkColorRow *inkColorRow() const { return m_inkRow; }
    QWidget *regionGroup() const { return m_regionGroup; }
    QWidget *drawGroup() const { return m_drawGroup; }
    QWidget *utilityGroup() const { return m_utilityGroup; }

    // The help popup (exists while shown) and the two flags of its rule.
    QWidget *helpPopup() const { return m_helpPopup; }
    bool isHelpShown() const { return m_isHelpShown; }
    bool suppressNextHelpReset() const { return m_suppressNextHelpReset; }
    Arrangement arrangement() const { return m_arrangement; }
    bool drawGroupInTwoRows() const { return m_drawTwoRows; }
    // The card's width as drawn now, and the width it settles at.
    double shownCardWidth() const { return m_shownContentWidth + 2 * cardPadding; }
    int cardWidth() const { return m_contentWidth + 2 * cardPadding; }
    bool isAnimating() const { return m_animation.isRunning(); }

    // The action of every tool button.
    void selectTool(const ToolItem &item);

    QSize minimumSizeHint() const override;
    // As tall as the tallest tool's rows at this width, whichever tool is chosen now.
    QSize sizeHint() const override;
    int reservedHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeGroup(const QString &accessibleName);
    void buildToolButtons();
    void buildUtilityGroup();
    void refreshTools();
    void refreshEyedropper();
    void refreshImageActions();
    void relayout(bool animateCard = false);
    void setHelpShown(bool shown);
    void toolChangeObserved();
    void fillHelpPopup();
    void placeHelpPopup();
    bool passKeyOn(QKeyEvent *event);
    bool closesHelp(QObject *watched, QEvent *event);
    QRect cardRect() const;
    void layDrawGroup(bool twoRows);
    // The widths of the pieces with options of the given width (0: none) and the ink row or not.
    struct PieceWidths {
        int region, draw, options, utility, ink, help;
    };
    PieceWidths pieceWidths(int optionsWidth, bool ink) const;
    // The first arrangement that fits `available`, and the content's width in it.
    static Arrangement arrangementFor(const PieceWidths &pieces, int available, int *contentWidth);
    int inkRowHeight(int available) const;
    // The height of the palette's rows in the arrangement chosen for these pieces.
    int contentHeight(const PieceWidths &pieces, int available) const;
    void showContentWidth(bool animated);

    QPointer<AnnotationEditorModel> m_model;
    QSettings &m_settings;
    EditorTrack m_track;
    bool m_isProcessing = false;
    bool m_isHelpShown = false;
    bool m_suppressNextHelpReset = false;
    Arrangement m_arrangement = Arrangement::oneRow;
    bool m_drawTwoRows = false;
    int m_contentWidth = 0;
    double m_shownContentWidth = 0;
    double m_easedTo = 0;
    bool m_reduceMotion = false;
    ClockAnimation m_animation;
    bool m_laidOut = false;
    bool m_optionsShown = false;
    bool m_inkShown = false;
    int m_reservedHeight = 0;
    // An Escape that closed the help goes no further.
    bool m_swallowEscape = false;

    QVBoxLayout *m_stack = nullptr;
    QWidget *m_regionGroup = nullptr;
    QWidget *m_drawGroup = nullptr;
    QWidget *m_utilityGroup = nullptr;
    EditorToolOptionsGroup *m_options = nullptr;
    EditorInkColorRow *m_inkRow = nullptr;
    EditorPaletteButton *m_eyedropper = nullptr;
    EditorPaletteButton *m_imageActions = nullptr;
    EditorPaletteButton *m_help = nullptr;
    EditorImageActionsMenu *m_menu = nullptr;
    std::vector<std::pair<Stroke::Tool, EditorPaletteButton *>> m_toolButtons;
    QPointer<QWidget> m_helpPopup;
    QLabel *m_helpTitle = nullptr;
    QLabel *m_helpText = nullptr;
};

} // namespace tessaly
