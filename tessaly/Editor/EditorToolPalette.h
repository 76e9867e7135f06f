#pragma once

#include "Drawing/Stroke.h"
#include "tessaly/Editor/BackgroundAction.h"
#include "tessaly/Editor/EditorImageActionsMenu.h"
#include "tessaly/Editor/EditorTelemetry.h"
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
class EditorInkColorRow;
class EditorPaletteButton;
class EditorToolOptionsGroup;

// The floating card of the annotation editor: the ten tools in two labelled groups, the options
// of the current tool, the eyedropper and the image actions menu, the ink row and a help button.
// The first time the user picks a tool a small popup explains it; which tools have been
// explained is kept in the settings under "editor.toolHelpSeenTools". Picking the pen, crop or
// redaction tool is reported. The card takes the first of four arrangements (one row, two rows,
// three rows, one column) that fits the width it is given. Main thread.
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

    EditorToolPalette(AnnotationEditorModel &model, QSettings &settings,
        EditorImageActionsMenu::Actions actions, EditorTrack track, QWidget *parent = nullptr);
    ~EditorToolPalette() override;

    void setProcessing(bool processing);
    void setShowRestoreOriginal(bool show);
    void setDifferentiateWithoutColor(bool on);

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

    // The action of every tool button.
    void selectTool(const ToolItem &item);

    QSize minimumSizeHint() const override;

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
    void relayout();
    void setHelpShown(bool shown);
    void toolChangeObserved();
    void fillHelpPopup();
    void placeHelpPopup();
    bool passKeyOn(QKeyEvent *event);
    QRect cardRect() const;
    void layDrawGroup(bool twoRows);

    QPointer<AnnotationEditorModel> m_model;
    QSettings &m_settings;
    EditorTrack m_track;
    bool m_isProcessing = false;
    bool m_isHelpShown = false;
    bool m_suppressNextHelpReset = false;
    Arrangement m_arrangement = Arrangement::oneRow;
    bool m_drawTwoRows = false;
    int m_contentWidth = 0;
    bool m_laidOut = false;
    bool m_optionsShown = false;
    bool m_inkShown = false;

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
