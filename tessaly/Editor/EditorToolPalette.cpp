#include "tessaly/Editor/EditorToolPalette.h"

#include "Drawing/AnnotationEditorModel.h"
#include "Telemetry/AnalyticsEnumerations.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Editor/EditorInkColorRow.h"
#include "tessaly/Editor/EditorPaletteButton.h"
#include "tessaly/Editor/EditorStrokeWidthControl.h"
#include "tessaly/Editor/EditorToolOptionsGroup.h"
#include "tessaly/Editor/GroupedRowLayout.h"
#include "tessaly/Editor/ToolKeyboardShortcut.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

using Tool = Stroke::Tool;

// Around the content: padding inside the card, and the card's own margin.
constexpr int padX = 12;
static_assert(padX == EditorToolPalette::cardPadding);
constexpr int padY = 8;
constexpr int pieceSpacing = 16;
constexpr int rowSpacing = 8;
constexpr int buttonSpacing = 8;
constexpr int helpWidth = 280;

std::optional<EditorToolSelection> reportedSelection(Tool tool)
{
    switch (tool) {
    case Tool::pen:
        return EditorToolSelection::pen;
    case Tool::crop:
        return EditorToolSelection::crop;
    case Tool::redact:
        return EditorToolSelection::redactBox;
    default:
        return std::nullopt;
    }
}

// The row of pieces, centred, with the spacing given; hidden pieces take no room.
QHBoxLayout *centredRow(const std::vector<QWidget *> &pieces, int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addStretch(1);
    for (QWidget *piece : pieces)
        row->addWidget(piece, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return row;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

} // namespace

const std::vector<EditorToolPalette::ToolItem> &EditorToolPalette::allToolItems()
{
    static const std::vector<ToolItem> items {
        { ToolGroup::region, Tool::select, SymbolIcon::selectTool, tr("Select"),
            tr("Click to pick one up, drag it or its corners, click text again to retype"), u'v' },
        { ToolGroup::region, Tool::crop, SymbolIcon::cropTool, tr("Crop"),
            tr("Drag the corners to set the area you want to keep"), u'c' },
        { ToolGroup::region, Tool::redact, SymbolIcon::redact, tr("Redact"),
            tr("Click text to cover it, drag to cover any area, click a cover to undo it"), u'x' },
        { ToolGroup::region, Tool::objectRedact, SymbolIcon::redactObject, tr("Select subject"),
            tr("Click a face, logo or object, then crop to it or cover it"), u'o' },
        { ToolGroup::draw, Tool::pen, SymbolIcon::pencil, tr("Pen"), tr("Draw freehand"), u'p' },
        { ToolGroup::draw, Tool::highlighter, SymbolIcon::highlighter, tr("Highlighter"),
            tr("Draw a translucent stroke, for marking text"), u'h' },
        { ToolGroup::draw, Tool::arrow, SymbolIcon::arrowTool, tr("Arrow"),
            tr("Drag from the tail to the point"), u'a' },
        { ToolGroup::draw, Tool::shape, SymbolIcon::shapeTool, tr("Shape"),
            tr("Drag out a rectangle, ellipse or line"), u'r' },
        { ToolGroup::draw, Tool::text, SymbolIcon::textTool, tr("Text"),
            tr("Click where the text goes, then type"), u't' },
        { ToolGroup::draw, Tool::number, SymbolIcon::numberTool, tr("Number"),
            tr("Click to drop the next number in the sequence"), u'n' },
    };
    return items;
}

bool EditorToolPalette::showsStyleOptions(Tool tool)
{
    return tool == Tool::shape || tool == Tool::redact || tool == Tool::objectRedact;
}

bool EditorToolPalette::showsInkControls(Tool tool)
{
    return tool != Tool::crop && tool != Tool::select;
}

QSet<QString> EditorToolPalette::readHelpSeenTools(QSettings &settings)
{
    const QVariant value = settings.value(QLatin1String(helpSeenToolsKey));
    // The settings file keeps a list of one as a plain text; that is still the list.
    if (value.typeId() == QMetaType::QString)
        return { value.toString() };
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList)
        return {};
    QSet<QString> seen;
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() != QMetaType::QString)
            return {};
        seen.insert(entry.toString());
    }
    return seen;
}

EditorToolPalette::EditorToolPalette(AnnotationEditorModel &model, QSettings &settings, Clock &clock,
    EditorImageActionsMenu::Actions actions, EditorTrack track, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
    , m_settings(settings)
    , m_track(std::move(track))
    , m_animation(clock, this)
{
    setAccessibleName(tr("Tools"));
    // As wide as offered; as tall as the arrangement chosen for that width needs.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_stack = new QVBoxLayout(this);
    m_stack->setSizeConstraint(QLayout::SetNoConstraint);
    m_stack->setContentsMargins(2 * padX, 2 * padY, 2 * padX, 2 * padY);
    m_stack->setSpacing(rowSpacing);

    m_regionGroup = makeGroup(tr("Areas and objects"));
    m_drawGroup = makeGroup(tr("Drawing"));
    buildToolButtons();
    m_options = new EditorToolOptionsGroup(model, this);
    m_menu = new EditorImageActionsMenu(std::move(actions), m_track, this);
    m_utilityGroup = makeGroup(tr("Tools and history"));
    buildUtilityGroup();
    m_inkRow = new EditorInkColorRow(model, this);
    m_help = new EditorPaletteButton(
        SymbolIcon::help, tr("About the selected tool"), std::nullopt, std::nullopt, this);
    m_help->setFixedSize(EditorPaletteButton::glyphFrame, EditorPaletteButton::glyphFrame);
    // It opens the help; it never closes it.
    connect(m_help, &QAbstractButton::clicked, this, [this] { setHelpShown(true); });

    connect(&model, &AnnotationEditorModel::toolChanged, this, [this] {
        refreshTools();
        relayout(true);
        // The popup sees a change once the action that made it has finished, so a flag the same
        // action sets afterwards counts.
        if (m_isHelpShown)
            QMetaObject::invokeMethod(this, &EditorToolPalette::toolChangeObserved, Qt::QueuedConnection);
    });
    // The shape kind takes the fill toggle in or out of the options: their width changes.
    connect(&model, &AnnotationEditorModel::shapeKindChanged, this, [this] { relayout(); });
    connect(&model, &AnnotationEditorModel::pendingTextLocationChanged, this, [this] {
        refreshTools();
        refreshEyedropper();
    });
    connect(&model, &AnnotationEditorModel::isEyedropperActiveChanged, this,
        &EditorToolPalette::refreshEyedropper);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    refreshTools();
    refreshEyedropper();
    refreshImageActions();
    relayout();
}

EditorToolPalette::~EditorToolPalette()
{
    qApp->removeEventFilter(this);
    if (m_helpPopup) {
        m_helpPopup->removeEventFilter(this);
        delete m_helpPopup;
    }
}

QWidget *EditorToolPalette::makeGroup(const QString &accessibleName)
{
    auto *group = new QWidget(this);
    group->setAccessibleName(accessibleName);
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(buttonSpacing);
    return group;
}

void EditorToolPalette::buildToolButtons()
{
    for (const ToolItem &item : allToolItems()) {
        QWidget *group = item.group == ToolGroup::region ? m_regionGroup : m_drawGroup;
        auto *button = new EditorPaletteButton(item.icon, item.label, item.hint, item.shortcutKey, group);
        connect(button, &QAbstractButton::clicked, this, [this, item] { selectTool(item); });
        if (item.group == ToolGroup::region)
            group->layout()->addWidget(button);
        m_toolButtons.emplace_back(item.tool, button);
    }
    layDrawGroup(false);
}

void EditorToolPalette::layDrawGroup(bool twoRows)
{
    std::vector<QWidget *> buttons;
    for (const auto &[tool, button] : m_toolButtons)
        if (button->parentWidget() == m_drawGroup)
            buttons.push_back(button);
    // A new layout for the other form; the buttons stay children of the group.
    delete m_drawGroup->layout();
    auto *grid = new QGridLayout(m_drawGroup);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(buttonSpacing);
    const int columns = twoRows ? 3 : int(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i)
        grid->addWidget(buttons[i], int(i) / columns, int(i) % columns, Qt::AlignCenter);
    m_drawTwoRows = twoRows;
    grid->activate();
    m_drawGroup->updateGeometry();
}

void EditorToolPalette::buildUtilityGroup()
{
    m_eyedropper = new EditorPaletteButton(
        SymbolIcon::eyedropper, tr("Eyedropper"), std::nullopt, QChar(u'e'), m_utilityGroup);
    connect(m_eyedropper, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->setIsEyedropperActive(!m_model->isEyedropperActive());
    });
    m_imageActions = new EditorPaletteButton(
        SymbolIcon::imageActions, tr("Image actions"), std::nullopt, std::nullopt, m_utilityGroup);
    connect(m_imageActions, &QAbstractButton::clicked, this, [this] {
        // Shown without waiting: the choice arrives through the menu's own actions.
        m_menu->popup(m_imageActions->mapToGlobal(QPoint(0, m_imageActions->height())));
    });
    m_utilityGroup->layout()->addWidget(m_eyedropper);
    m_utilityGroup->layout()->addWidget(m_imageActions);
}

EditorPaletteButton *EditorToolPalette::toolButton(Tool tool) const
{
    for (const auto &[candidate, button] : m_toolButtons)
        if (candidate == tool)
            return button;
    return nullptr;
}

void EditorToolPalette::setProcessing(bool processing)
{
    m_isProcessing = processing;
    refreshImageActions();
}

void EditorToolPalette::setShowRestoreOriginal(bool show)
{
    m_menu->setShowRestoreOriginal(show);
}

void EditorToolPalette::setDifferentiateWithoutColor(bool on)
{
    m_inkRow->setDifferentiateWithoutColor(on);
}

void EditorToolPalette::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    if (reduce && m_animation.isRunning()) {
        m_animation.stop();
        showContentWidth(false);
    }
}

void EditorToolPalette::followSettings(AppSettings &settings)
{
    setReduceMotion(settings.editorReduceMotion());
    setDifferentiateWithoutColor(settings.editorDifferentiateWithoutColor());
    connect(&settings, &AppSettings::editorReduceMotionChanged, this, &EditorToolPalette::setReduceMotion);
    connect(&settings, &AppSettings::editorDifferentiateWithoutColorChanged, this,
        &EditorToolPalette::setDifferentiateWithoutColor);
}

// A tool change eases the card from the width shown now to its new one; anything else (a resize,
// a shape kind) takes the new width at once, unless it is the width an ease is heading for (the
// height a tool change gives the palette comes back as a resize while the card still eases).
void EditorToolPalette::showContentWidth(bool animated)
{
    const double from = m_shownContentWidth, to = m_contentWidth;
    if (!animated && m_animation.isRunning() && to == m_easedTo)
        return;
    if (!animated || m_reduceMotion || from == to || !isVisible()) {
        m_animation.stop();
        m_shownContentWidth = to;
        update();
        return;
    }
    m_easedTo = to;
    const double seconds = std::chrono::duration<double>(toolChangeDuration).count();
    m_animation.start(toolChangeDuration, [this, from, to, seconds](double elapsed) {
        const double progress
            = AppMotion::fadeCurve().valueForProgress(std::clamp(elapsed / seconds, 0.0, 1.0));
        m_shownContentWidth = from + (to - from) * progress;
        update();
    });
}

void EditorToolPalette::refreshTools()
{
    if (!m_model)
        return;
    const bool typing = m_model->pendingTextLocation().has_value();
    for (const auto &[tool, button] : m_toolButtons) {
        button->setSelected(tool == m_model->tool());
        button->setTyping(typing);
    }
}

void EditorToolPalette::refreshEyedropper()
{
    if (!m_model)
        return;
    const bool active = m_model->isEyedropperActive();
    m_eyedropper->setSymbol(active ? SymbolIcon::eyedropperActive : SymbolIcon::eyedropper);
    m_eyedropper->setHint(active ? tr("Click anywhere on the image to pick up that color")
                                 : tr("Pick up a color from the image to draw with"));
    m_eyedropper->setSelected(active);
    m_eyedropper->setTyping(m_model->pendingTextLocation().has_value());
}

void EditorToolPalette::refreshImageActions()
{
    if (m_isProcessing)
        m_menu->hide();
    m_imageActions->setHint(tr("Cover every face or all text at once, or change the background"));
    m_imageActions->setAvailability(!m_isProcessing, tr("Wait for the current operation to finish"));
}

void EditorToolPalette::selectTool(const ToolItem &item)
{
    if (!m_model)
        return;
    const QString raw = toString(item.tool);
    const bool explained = readHelpSeenTools(m_settings).contains(raw);
    const Tool previous = m_model->tool();
    m_model->setTool(item.tool);
    const bool changed = previous != item.tool;
    if (changed) {
        if (const auto reported = reportedSelection(item.tool))
            trackEditorToolSelected(m_track, *reported);
    }
    if (explained)
        return;
    QSet<QString> seen = readHelpSeenTools(m_settings);
    seen.insert(raw);
    QStringList stored(seen.begin(), seen.end());
    stored.sort();
    m_settings.setValue(QLatin1String(helpSeenToolsKey), stored);
    m_suppressNextHelpReset = changed;
    setHelpShown(true);
}

void EditorToolPalette::toolChangeObserved()
{
    if (!m_isHelpShown)
        return;
    if (m_suppressNextHelpReset) {
        m_suppressNextHelpReset = false;
        fillHelpPopup();
        return;
    }
    setHelpShown(false);
}

void EditorToolPalette::setHelpShown(bool shown)
{
    if (shown == m_isHelpShown) {
        if (shown)
            fillHelpPopup();
        return;
    }
    m_isHelpShown = shown;
    if (!shown) {
        if (m_helpPopup)
            m_helpPopup->hide();
        return;
    }
    if (!m_helpPopup) {
        // A bubble, not a popup: a popup would hold the pointer and swallow the click that
        // closes it, so the first stroke after choosing a tool (or the text box a click of the
        // text tool opens) would never happen, and the keys typed next would pick tools.
        auto *popup = new QFrame(this, Qt::ToolTip | Qt::FramelessWindowHint);
        popup->setAttribute(Qt::WA_ShowWithoutActivating);
        popup->setFrameShape(QFrame::StyledPanel);
        popup->setAccessibleName(tr("Tool help"));
        auto *column = new QVBoxLayout(popup);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(4);
        m_helpTitle = new QLabel(popup);
        m_helpTitle->setFont(AppFont::captionMedium());
        m_helpText = new QLabel(popup);
        m_helpText->setFont(AppFont::caption());
        m_helpText->setWordWrap(true);
        column->addWidget(m_helpTitle);
        column->addWidget(m_helpText);
        popup->setMaximumWidth(helpWidth);
        popup->installEventFilter(this);
        m_helpPopup = popup;
    }
    fillHelpPopup();
    placeHelpPopup();
    m_helpPopup->show();
    // Watches every press while shown: one outside the palette closes the bubble and still
    // reaches what it was aimed at.
    qApp->installEventFilter(this);
}

void EditorToolPalette::fillHelpPopup()
{
    if (!m_helpPopup || !m_model)
        return;
    const auto &items = allToolItems();
    const auto found = std::find_if(
        items.begin(), items.end(), [this](const ToolItem &item) { return item.tool == m_model->tool(); });
    // Read at each showing, so the hint follows light and dark.
    QPalette secondary = m_helpText->palette();
    secondary.setColor(QPalette::WindowText, EditorColor::inkSecondary());
    m_helpText->setPalette(secondary);
    m_helpTitle->setText(found != items.end() ? found->label : QString());
    m_helpText->setText(found != items.end() ? found->hint : QString());
    m_helpPopup->adjustSize();
}

void EditorToolPalette::placeHelpPopup()
{
    const QRect card = cardRect();
    const QPoint below = mapToGlobal(QPoint(card.center().x() - m_helpPopup->width() / 2, card.bottom() + 4));
    m_helpPopup->move(below);
}

bool EditorToolPalette::eventFilter(QObject *watched, QEvent *event)
{
    // However the popup went (a click elsewhere, Escape, a tool change), the help is no longer
    // shown; the suppression flag keeps its value.
    if (watched == m_helpPopup && event->type() == QEvent::Hide) {
        m_isHelpShown = false;
        if (!m_swallowEscape)
            qApp->removeEventFilter(this);
    }
    if (watched == m_helpPopup && event->type() == QEvent::KeyPress)
        return passKeyOn(static_cast<QKeyEvent *>(event));
    if (m_swallowEscape && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_swallowEscape = false;
        if (!m_helpPopup || !m_helpPopup->isVisible())
            qApp->removeEventFilter(this);
        return true;
    }
    if (m_helpPopup && m_helpPopup->isVisible()
        && (watched != m_helpPopup || event->type() == QEvent::ShortcutOverride))
        return closesHelp(watched, event);
    return QWidget::eventFilter(watched, event);
}

bool EditorToolPalette::closesHelp(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Presses on the palette are left to the tool-change rule; any other closes the help and
        // goes on to its target.
        if (widget && !isAncestorOf(widget) && widget != this && !m_helpPopup->isAncestorOf(widget))
            m_helpPopup->hide();
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        // Seen before any shortcut acts: Escape only closes it; another key closes it and then
        // does what it does.
        const bool escape = static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        m_helpPopup->hide();
        if (escape && event->type() == QEvent::ShortcutOverride)
            m_swallowEscape = true;
        return escape && event->type() == QEvent::KeyPress;
    }
    case QEvent::WindowDeactivate:
        if (widget && widget == window())
            m_helpPopup->hide();
        return false;
    default:
        return false;
    }
}

bool EditorToolPalette::passKeyOn(QKeyEvent *event)
{
    // The popup holds the keyboard while it is shown, yet it only explains: a key closes it and
    // then does what it would have done (Escape only closes it).
    if (event->key() == Qt::Key_Escape)
        return false;
    m_helpPopup->hide();
    const QKeySequence pressed(QKeyCombination(event->modifiers(), Qt::Key(event->key())));
    for (EditorPaletteButton *button : findChildren<EditorPaletteButton *>()) {
        if (!ToolKeyboardShortcut::activeKey(*button).isEmpty()
            && ToolKeyboardShortcut::activeKey(*button) == pressed && button->isVisible()
            && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    QWidget *focus = window()->focusWidget() ? window()->focusWidget() : window();
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
    QCoreApplication::sendEvent(focus, &copy);
    return true;
}

EditorToolPalette::PieceWidths EditorToolPalette::pieceWidths(int optionsWidth, bool ink) const
{
    const auto width = [](QWidget *piece) { return piece->sizeHint().width(); };
    return PieceWidths { width(m_regionGroup), 6 * EditorPaletteButton::frameSize + 5 * buttonSpacing,
        optionsWidth, width(m_utilityGroup), ink ? width(m_inkRow) : 0, width(m_help) };
}

EditorToolPalette::Arrangement EditorToolPalette::arrangementFor(
    const PieceWidths &pieces, int available, int *contentWidth)
{
    const auto joined = [](std::initializer_list<int> widths) {
        int total = 0;
        int count = 0;
        for (int w : widths) {
            if (w <= 0)
                continue;
            total += w;
            ++count;
        }
        return total + std::max(0, count - 1) * pieceSpacing;
    };
    const auto &[region, draw, opts, util, inkW, help] = pieces;
    const int widths[] = {
        joined({ region, draw, opts, util, inkW, help }),
        std::max(joined({ region, draw, opts }), joined({ util, inkW, help })),
        std::max({ joined({ region, draw }), joined({ opts, util, help }), inkW }),
        std::max({ region, draw, opts, util, inkW, help }),
    };
    Arrangement chosen = Arrangement::column;
    for (int i = 0; i < 4; ++i) {
        if (widths[i] <= available) {
            chosen = Arrangement(i);
            break;
        }
    }
    if (contentWidth)
        *contentWidth = std::min(widths[int(chosen)], std::max(0, available));
    return chosen;
}

int EditorToolPalette::inkRowHeight(int available) const
{
    const double offered = std::min(double(m_inkRow->sizeHint().width()), double(std::max(available, 0)));
    const GroupedRowLayout::Geometry cells { 44, 8, { int(annotationColorPalette.size()) + 1 } };
    return int(std::ceil(cells.measure(offered).height()));
}

int EditorToolPalette::contentHeight(const PieceWidths &pieces, int available) const
{
    const Arrangement arrangement = arrangementFor(pieces, available, nullptr);
    const bool drawTwoRows = arrangement == Arrangement::column && available < pieces.draw;
    const bool options = pieces.options > 0;
    const bool ink = pieces.ink > 0;
    const int region = m_regionGroup->sizeHint().height();
    const int draw = drawTwoRows ? 2 * EditorPaletteButton::frameSize + buttonSpacing : EditorPaletteButton::frameSize;
    const int opts = options ? std::max(EditorPaletteButton::frameSize, m_options->sizeHint().height()) : 0;
    const int util = m_utilityGroup->sizeHint().height();
    const int inkH = ink ? inkRowHeight(available) : 0;
    const int help = m_help->sizeHint().height();
    std::vector<int> rows;
    switch (arrangement) {
    case Arrangement::oneRow:
        rows = { std::max({ region, draw, opts, util, inkH, help }) };
        break;
    case Arrangement::twoRows:
        rows = { std::max({ region, draw, opts }), std::max({ util, inkH, help }) };
        break;
    case Arrangement::threeRows:
        rows = { std::max(region, draw), std::max({ opts, util, help }) };
        if (ink)
            rows.push_back(inkH);
        break;
    case Arrangement::column:
        for (const int h : { region, draw, opts, util, inkH, help })
            if (h > 0)
                rows.push_back(h);
        break;
    }
    int total = 4 * padY + std::max(0, int(rows.size()) - 1) * rowSpacing;
    for (const int h : rows)
        total += h;
    return total;
}

int EditorToolPalette::reservedHeight() const
{
    // The tallest the palette gets at this width over every tool: nothing (select, crop), the
    // stroke width alone (the drawing tools), the redaction styles and the shape kinds with the
    // fill toggle, each with the ink row. Reserving it keeps the picture above from moving when
    // a tool with more options is chosen or left.
    const int available = width() - 4 * padX;
    const int widthControl = EditorStrokeWidthControl::fixedWidth;
    const int button = EditorPaletteButton::frameSize;
    const int optionSpacing = 8;
    const PieceWidths contents[] = {
        pieceWidths(0, false),
        pieceWidths(widthControl, true),
        pieceWidths(3 * button + 3 * optionSpacing + widthControl, true),
        pieceWidths(4 * button + 4 * optionSpacing + widthControl, true),
    };
    int tallest = 0;
    for (const PieceWidths &pieces : contents)
        tallest = std::max(tallest, contentHeight(pieces, available));
    return tallest;
}

void EditorToolPalette::relayout(bool animateCard)
{
    if (!m_model)
        return;
    const Tool tool = m_model->tool();
    const bool options = m_options->hasContent();
    const bool ink = showsInkControls(tool);
    const PieceWidths pieces = pieceWidths(options ? m_options->sizeHint().width() : 0, ink);
    const int available = this->width() - 4 * padX;
    int contentWidth = 0;
    const Arrangement chosen = arrangementFor(pieces, available, &contentWidth);
    const bool drawTwoRows = chosen == Arrangement::column && available < pieces.draw;
    // The ink row wraps when it is offered less than one row of cells; its rows need height.
    if (ink)
        m_inkRow->setFixedHeight(inkRowHeight(available));
    // The card hugs the content, which may have changed width without changing arrangement.
    m_contentWidth = contentWidth;
    showContentWidth(animateCard);
    const int reserved = reservedHeight();
    const bool reservedChanged = reserved != m_reservedHeight;
    m_reservedHeight = reserved;
    if (reservedChanged)
        updateGeometry();
    if (m_laidOut && chosen == m_arrangement && drawTwoRows == m_drawTwoRows && options == m_optionsShown
        && ink == m_inkShown)
        return;
    m_laidOut = true;
    m_arrangement = chosen;
    m_optionsShown = options;
    m_inkShown = ink;
    if (drawTwoRows != m_drawTwoRows)
        layDrawGroup(drawTwoRows);
    m_options->setVisible(options);
    m_inkRow->setVisible(ink);

    clearLayout(m_stack);
    const auto present = [&](std::initializer_list<QWidget *> pieces) {
        std::vector<QWidget *> shown;
        for (QWidget *piece : pieces)
            if ((piece != m_options || options) && (piece != m_inkRow || ink))
                shown.push_back(piece);
        return shown;
    };
    switch (chosen) {
    case Arrangement::oneRow:
        m_stack->addLayout(
            centredRow(present({ m_regionGroup, m_drawGroup, m_options, m_utilityGroup, m_inkRow, m_help }),
                pieceSpacing));
        break;
    case Arrangement::twoRows:
        m_stack->addLayout(centredRow(present({ m_regionGroup, m_drawGroup, m_options }), pieceSpacing));
        m_stack->addLayout(centredRow(present({ m_utilityGroup, m_inkRow, m_help }), pieceSpacing));
        break;
    case Arrangement::threeRows:
        m_stack->addLayout(centredRow(present({ m_regionGroup, m_drawGroup }), pieceSpacing));
        m_stack->addLayout(centredRow(present({ m_options, m_utilityGroup, m_help }), pieceSpacing));
        if (ink)
            m_stack->addLayout(centredRow({ m_inkRow }, pieceSpacing));
        break;
    case Arrangement::column:
        for (QWidget *piece :
            present({ m_regionGroup, m_drawGroup, m_options, m_utilityGroup, m_inkRow, m_help }))
            m_stack->addLayout(centredRow({ piece }, 0));
        break;
    }
    // The rows keep to the top of the reserved room: the first row stays where it is whichever
    // rows follow it.
    m_stack->addStretch(1);
    // Placed now rather than at the next layout request, so the pieces never show the old
    // arrangement for a frame.
    m_stack->activate();
    updateGeometry();
    update();
}

QSize EditorToolPalette::sizeHint() const
{
    const QSize content = QWidget::sizeHint();
    return { content.width(), std::max(content.height(), m_reservedHeight) };
}

QRect EditorToolPalette::cardRect() const
{
    const int cardWidth = static_cast<int>(std::lround(m_shownContentWidth)) + 2 * padX;
    // As tall as the rows shown, not the room reserved for the tallest tool.
    const int content = std::min(height(), m_stack->sizeHint().height());
    return QRect((width() - cardWidth) / 2, padY, cardWidth, std::max(0, content - 2 * padY));
}

QSize EditorToolPalette::minimumSizeHint() const
{
    // As narrow as the single column allows: the palette itself picks the arrangement that fits.
    const int column = std::max(
        { m_regionGroup->sizeHint().width(), 3 * EditorPaletteButton::frameSize + 2 * buttonSpacing,
            m_utilityGroup->sizeHint().width(), EditorPaletteButton::frameSize });
    return { column + 4 * padX, m_stack->minimumSize().height() };
}

void EditorToolPalette::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void EditorToolPalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    GlassSurface::paint(painter, QRectF(cardRect()), 16, AppColor::card());
}

} // namespace tessaly
