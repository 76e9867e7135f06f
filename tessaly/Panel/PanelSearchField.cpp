/*
 * Builds the search row and passes the user's actions to its owner as signals. Typing and the
 * clear button emit queryEdited, a menu row emits scopeChosen, and Escape in the field emits
 * escapePressed. In the other direction the owner calls setQuery, setScope and setSourceCounts,
 * which emit none of these, so a value can be set in answer to a signal without a loop. A scope
 * picked in the menu reaches m_scope only through setScope, which then redraws both menu and
 * button.
 */
#include "tessaly/Panel/PanelSearchField.h"

#include "tessaly/Feed/SourceFilterOption.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QToolButton>

namespace tessaly {

namespace {
// An index past the list falls back to the all-sources icon, where optionCount and optionRowText
// throw through at().
SymbolIcon optionIcon(size_t option)
{
    const auto &options = SourceFilterOption::all();
    return option < options.size() ? options[option].icon : SymbolIcon::sourceAllFill;
}
} // namespace

PanelSearchField::PanelSearchField(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("panelSearchField"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 8);
    row->setSpacing(4);

    auto *capsule = new QWidget(this);
    capsule->setObjectName(QStringLiteral("panelSearchCapsule"));
    QColor wash = AppColor::primary();
    wash.setAlphaF(0.06);
    // HexArgb keeps the alpha in the colour's name; the plain form would drop it and paint the
    // capsule solid. The id selector keeps the fill off the child widgets.
    capsule->setStyleSheet(QStringLiteral("#panelSearchCapsule { background: %1; border-radius: 9px; }")
                               .arg(wash.name(QColor::HexArgb)));
    auto *inner = new QHBoxLayout(capsule);
    inner->setContentsMargins(8, 4, 8, 4);
    inner->setSpacing(4);
    auto *glass = new QLabel(capsule);
    glass->setPixmap(symbolIconTinted(SymbolIcon::search, AppColor::secondary(), 11, devicePixelRatioF()));
    inner->addWidget(glass);
    m_text = new QLineEdit(capsule);
    m_text->setObjectName(QStringLiteral("panelSearchTextField"));
    m_text->setPlaceholderText(tr("Search"));
    m_text->setFrame(false);
    m_text->setStyleSheet(QStringLiteral("background: transparent;"));
    const QString help = tr("Search screenshots by text, tags, or a date like last week");
    m_text->setAccessibleName(help);
    m_text->setToolTip(help);
    m_text->installEventFilter(this);
    inner->addWidget(m_text, 1);
    m_clear = new QToolButton(capsule);
    m_clear->setObjectName(QStringLiteral("clearSearchButton"));
    m_clear->setIcon(symbolIconImage(SymbolIcon::closeCircle));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(tr("Clear search"));
    m_clear->setAccessibleName(tr("Clear search"));
    m_clear->setVisible(false);
    inner->addWidget(m_clear);
    row->addWidget(capsule, 1);

    m_scopeButton = new QToolButton(this);
    m_scopeButton->setObjectName(QStringLiteral("deviceScopeMenu"));
    m_scopeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_scopeButton->setPopupMode(QToolButton::InstantPopup);
    m_scopeButton->setAutoRaise(true);
    m_scopeButton->setToolTip(tr("Show screenshots from"));
    m_scopeButton->setAccessibleName(tr("Show screenshots from"));
    m_scopeButton->setCursor(Qt::PointingHandCursor);
    m_menu = new QMenu(tr("Show screenshots from"), m_scopeButton);
    m_scopeButton->setMenu(m_menu);
    row->addWidget(m_scopeButton);

    // textEdited fires for the user's edits and not for setText, which keeps setQuery from echoing
    // the owner's text back as a new query.
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        Q_EMIT queryEdited(text);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // clear() is a change by program and raises no textEdited, so the button is hidden and the
        // empty query sent by hand.
        m_text->clear();
        m_clear->setVisible(false);
        Q_EMIT queryEdited(QString());
    });
    rebuildMenu();
    updateScopeButton();
}

QString PanelSearchField::query() const
{
    return m_text->text();
}

void PanelSearchField::setQuery(const QString &query)
{
    // setText moves the cursor to the end and drops the selection and undo history. An owner
    // handing back the text just typed must not reach it, or someone typing in the middle of a
    // word would lose their place.
    if (m_text->text() != query)
        m_text->setText(query);
    m_clear->setVisible(!query.isEmpty());
}

void PanelSearchField::setScope(std::optional<ScreenshotOrigin> scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    rebuildMenu();
    updateScopeButton();
}

void PanelSearchField::setSourceCounts(std::map<ScreenshotOrigin, int64_t> counts)
{
    if (m_counts == counts)
        return;
    m_counts = std::move(counts);
    rebuildMenu();
}

size_t PanelSearchField::selectedOption(std::optional<ScreenshotOrigin> scope)
{
    const auto &options = SourceFilterOption::all();
    // An empty scope equals an option without an origin. A scope that no option carries ends at
    // index 0, which rebuildMenu tells apart from a real match.
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].origin == scope)
            return i;
    return 0;
}

int64_t PanelSearchField::optionCount(size_t option, const std::map<ScreenshotOrigin, int64_t> &counts)
{
    const std::optional<ScreenshotOrigin> origin = SourceFilterOption::all().at(option).origin;
    if (!origin) {
        // Counts of 3 and 2 for two origins give 5; an origin that has no option of its own is
        // still included.
        int64_t total = 0;
        for (const auto &[_, count] : counts)
            total += count;
        return total;
    }
    const auto found = counts.find(*origin);
    return found == counts.end() ? 0 : found->second;
}

QString PanelSearchField::optionRowText(size_t option, const std::map<ScreenshotOrigin, int64_t> &counts)
{
    return SourceFilterOption::all().at(option).label + QStringLiteral("  ")
        + QLocale().toString(qlonglong(optionCount(option, counts)));
}

void PanelSearchField::rebuildMenu()
{
    // clear() deletes the rows created below, so an action pointer taken from the menu earlier is
    // dead after a rebuild.
    m_menu->clear();
    auto *group = new QActionGroup(m_menu);
    const auto &options = SourceFilterOption::all();
    const size_t selected = selectedOption(m_scope);
    for (size_t i = 0; i < options.size(); ++i) {
        // An origin the library holds nothing of is no choice (most libraries hold only this
        // computer's screenshots); the chosen option stays, so the scope can be seen and undone.
        if (options[i].origin && i != selected && optionCount(i, m_counts) == 0)
            continue;
        QAction *action = m_menu->addAction(symbolIconImage(optionIcon(i)), optionRowText(i, m_counts));
        action->setCheckable(true);
        // The second test matters when the scope matches no option: selected is then 0, and that
        // row stays unchecked because its origin differs from the scope.
        action->setChecked(i == selected && (m_scope == options[i].origin));
        group->addAction(action);
        const std::optional<ScreenshotOrigin> origin = options[i].origin;
        // setChecked above can raise toggled but not triggered, so building the menu sends no
        // scopeChosen.
        connect(action, &QAction::triggered, this, [this, origin] { Q_EMIT scopeChosen(origin); });
    }
}

void PanelSearchField::updateScopeButton()
{
    const size_t selected = selectedOption(m_scope);
    const QString label = SourceFilterOption::all().at(selected).label;
    // A set scope shows white on the accent; "All" the ink on no fill.
    const QColor ink = m_scope ? AppColor::white() : AppColor::ink();
    m_scopeButton->setIcon(QIcon(symbolIconTinted(optionIcon(selected), ink, 11, devicePixelRatioF())));
    // The style draws the menu arrow of a button with a menu; the text carries none of its own.
    m_scopeButton->setText(label);
    m_scopeButton->setAccessibleDescription(label);
    m_scopeButton->setStyleSheet(m_scope
            ? QStringLiteral("QToolButton { color: %1; background: %2; border-radius: 6px; padding: 5px 18px 5px 10px; }")
                  .arg(ink.name(), AppColor::accent().name())
            : QStringLiteral("QToolButton { color: %1; border-radius: 6px; padding: 5px 18px 5px 10px; }")
                  .arg(ink.name()));
}

bool PanelSearchField::eventFilter(QObject *watched, QEvent *event)
{
    // The focus event is not consumed: it runs on to the base class, and the field still takes the
    // focus.
    if (watched == m_text && event->type() == QEvent::FocusIn && prepareSystemSearch)
        prepareSystemSearch();
    // Qt sends ShortcutOverride before it looks for a matching shortcut; once accepted, the same
    // press arrives as a KeyPress, and only that one emits the signal. Escape with a modifier held
    // passes through to the field.
    if (watched == m_text && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Claimed before any shortcut of the window sees it.
            event->accept();
            return true;
        }
        Q_EMIT escapePressed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessaly
