/*
 * Builds two alternative panels, a one-line all-clear and a warning with buttons, and shows one or
 * the other beneath the capture shortcuts, or hides altogether. Digits enter through setDigits(),
 * which filters them and runs the injected check when the filtered list is new. The outcome lands
 * in m_conflictActive, and updateShown() turns it, the digits and the flag into visibility,
 * wording and colour. "Done" in the walkthrough leads back into this path with a new check, a
 * palette change without one.
 */
#include "tessaly/Settings/SystemShortcutConflictNotice.h"

#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/UIKit/DesignTokens.h"

#include "tessaly/UIKit/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

namespace {

// Side of a mark in logical pixels; the label's fixed size and the icon drawn into it both use it,
// so the two stay in step.
constexpr int markSize = 14;

// The warning's panel: the warning colour at 0.1 opacity in a rounded rectangle.
class WarningPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is asked for at each paint, so a changed warning colour shows with the next
        // repaint.
        QColor fill = AppColor::warning();
        fill.setAlphaF(0.1);
        // The default pen would draw an outline around the fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

QLabel *wrappedCaption(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppFont::caption());
    return label;
}

QLabel *markLabel(QWidget *parent)
{
    auto *mark = new QLabel(parent);
    // The fixed size reserves the room while the pixmap is still empty, so the text beside it does
    // not shift later.
    mark->setFixedSize(markSize, markSize);
    mark->setAlignment(Qt::AlignTop);
    return mark;
}

// Changes the text role on a copy of the label's palette, so its other colours stay. The
// PaletteChange this causes goes to the label, not to the notice, so updateShown() can tint from
// within changeEvent() without starting itself again.
void tint(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// Builds both panels, connects the buttons and leaves the notice hidden. Neither the flag nor the
// check is asked here; that waits for the first setDigits().
SystemShortcutConflictNotice::SystemShortcutConflictNotice(std::function<bool()> flagOn,
    std::function<ShortcutConflict()> check, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_flagOn(std::move(flagOn))
    , m_check(std::move(check))
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("systemShortcutConflictNotice"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // Mark, text and link share one container so that updateShown() can switch them as a unit.
    m_allClear = new QWidget(this);
    auto *line = new QHBoxLayout(m_allClear);
    line->setContentsMargins(0, 0, 0, 0);
    m_allClearMark = markLabel(m_allClear);
    m_allClearMark->setObjectName(QStringLiteral("conflictAllClearMark"));
    m_allClearText = wrappedCaption(m_allClear);
    m_allClearTutorial = new QPushButton(tr("Watch Tutorial\u2026"), m_allClear);
    m_allClearTutorial->setObjectName(QStringLiteral("conflictAllClearTutorialLink"));
    // A link: no bevel, the link colour, the caption font.
    m_allClearTutorial->setFlat(true);
    m_allClearTutorial->setFont(AppFont::caption());
    m_allClearTutorial->setCursor(Qt::PointingHandCursor);
    m_allClearTutorial->setForegroundRole(QPalette::Link);
    m_allClearTutorial->setAccessibleName(tr("Watch Tutorial"));
    line->addWidget(m_allClearMark, 0, Qt::AlignTop);
    line->addWidget(m_allClearText, 1);
    line->addWidget(m_allClearTutorial, 0, Qt::AlignTop);
    layout->addWidget(m_allClear);

    m_warning = new WarningPanel(this);
    m_warning->setObjectName(QStringLiteral("conflictWarningPanel"));
    auto *panel = new QVBoxLayout(m_warning);
    panel->setContentsMargins(8, 8, 8, 8);
    panel->setSpacing(8);
    auto *warningLine = new QHBoxLayout;
    m_warningMark = markLabel(m_warning);
    m_warningText = wrappedCaption(m_warning);
    warningLine->addWidget(m_warningMark, 0, Qt::AlignTop);
    warningLine->addWidget(m_warningText, 1);
    panel->addLayout(warningLine);
    QLabel *where = wrappedCaption(m_warning);
    where->setText(tr("Desktop settings \u203a Keyboard \u203a Shortcuts \u203a Screenshots"));
    tint(where, AppColor::secondary());
    where->setObjectName(QStringLiteral("conflictShortcutsLocation"));
    panel->addWidget(where);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_openShortcuts = new QPushButton(tr("Open Keyboard Shortcuts\u2026"), m_warning);
    m_openShortcuts->setObjectName(QStringLiteral("conflictOpenShortcutsButton"));
    const QString openHint = tr("Opens your desktop's keyboard shortcut settings, where its screenshot shortcuts are");
    m_openShortcuts->setToolTip(openHint);
    m_openShortcuts->setAccessibleDescription(openHint);
    m_warningTutorial = new QPushButton(tr("Watch Tutorial\u2026"), m_warning);
    m_warningTutorial->setObjectName(QStringLiteral("conflictWarningTutorialButton"));
    const QString tutorialHint
        = tr("Plays a walkthrough video showing how to turn off the desktop's own screenshot shortcuts");
    m_warningTutorial->setToolTip(tutorialHint);
    m_warningTutorial->setAccessibleDescription(tutorialHint);
    buttons->addWidget(m_openShortcuts);
    buttons->addWidget(m_warningTutorial);
    // The stretch takes the spare width, which keeps both buttons at the left.
    buttons->addStretch(1);
    panel->addLayout(buttons);
    layout->addWidget(m_warning);

    connect(m_openShortcuts, &QPushButton::clicked, this, [this] {
        if (m_actions.openKeyboardShortcuts)
            m_actions.openKeyboardShortcuts();
    });
    // Only the warning's button opens the desktop's settings as well; in the all-clear state there
    // is nothing to remove there.
    connect(m_allClearTutorial, &QPushButton::clicked, this, [this] { watchTutorial(false); });
    connect(m_warningTutorial, &QPushButton::clicked, this, [this] { watchTutorial(true); });
    // An explicit hide holds when the parent is shown later; only updateShown() lifts it.
    hide();
}

QLabel *SystemShortcutConflictNotice::label() const
{
    return showsAllClear() ? m_allClearText : m_warningText;
}

bool SystemShortcutConflictNotice::showsAllClear() const
{
    // An optional equals false only when it holds false. An absent result compares unequal and
    // therefore counts as a warning, not as all clear.
    return m_conflictActive == false;
}

void SystemShortcutConflictNotice::watchTutorial(bool openSettingsFirst)
{
    if (openSettingsFirst && m_actions.openKeyboardShortcuts)
        m_actions.openKeyboardShortcuts();
    // The walkthrough may still be open when the notice is destroyed, so the callback holds a
    // QPointer and a late "Done" does nothing. Otherwise the check runs again, as the user may
    // have freed the keys meanwhile.
    if (m_actions.showTutorial)
        m_actions.showTutorial([self = QPointer<SystemShortcutConflictNotice>(this)] {
            if (self)
                self->runCheck();
        });
}

// A notice hidden by updateShown() is skipped, since that method rewrites text and mark before it
// is seen again. isHidden() tells of an explicit hide only, so a notice in a closed window is
// still recoloured.
void SystemShortcutConflictNotice::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The marks and colours follow a switch between the light and the dark scheme.
    if (event->type() == QEvent::PaletteChange && !isHidden())
        updateShown();
}

QList<int> SystemShortcutConflictNotice::conflictDigits(const QList<int> &digits)
{
    QList<int> found;
    std::copy_if(
        digits.begin(), digits.end(), std::back_inserter(found), [](int d) { return d >= 3 && d <= 5; });
    // Sorting makes the comparison in setDigits() independent of the order of arrival: {5, 1, 3}
    // and {3, 5} both give {3, 5}.
    std::sort(found.begin(), found.end());
    return found;
}

QString SystemShortcutConflictNotice::shortcutListText(const QList<int> &conflictDigits)
{
    QStringList texts;
    for (int digit : conflictDigits)
        texts.append(HotKeyConfig::captureShortcutText(digit));
    return texts.join(QStringLiteral(" / "));
}

// Chooses among three wordings. An absent result equals neither false nor true and falls through
// to the last one, which says only that the desktop may use the keys.
QString SystemShortcutConflictNotice::text(std::optional<bool> conflictActive, const QString &listText)
{
    if (conflictActive == false)
        return tr("Your desktop's own screenshot tool leaves %1 free — Tessaly receives them.").arg(listText);
    if (conflictActive == true)
        return tr("Your desktop still takes %1 for its own screenshots, so Tessaly never sees them. "
                  "Remove them in your desktop's keyboard shortcut settings.")
            .arg(listText);
    return tr("Your desktop may use %1 for its own screenshots. Remove them in your desktop's keyboard "
              "shortcut settings so Tessaly can take over.")
        .arg(listText);
}

// Compares the filtered lists, so a change among other digits costs no check: after {3, 4}, the
// digits {4, 3, 2} filter to the same list and only the display is updated.
void SystemShortcutConflictNotice::setDigits(const QList<int> &digits)
{
    const QList<int> found = conflictDigits(digits);
    // The flag may have changed; a check runs again only for other digits.
    if (m_checked && found == m_conflictDigits) {
        updateShown();
        return;
    }
    m_conflictDigits = found;
    // Makes the first call run the check even for an empty list, which would otherwise equal the
    // initial m_conflictDigits.
    m_checked = true;
    runCheck();
}

void SystemShortcutConflictNotice::runCheck()
{
    // The check reads nothing slow on this desktop: it answers from what it knows of our keys.
    if (m_check) {
        const ShortcutConflict conflict = m_check();
        // Unknown becomes absent, yes becomes true and the remaining answer false. Without a check
        // callback the earlier value stays, which is absent at first.
        m_conflictActive = conflict == ShortcutConflict::unknown
            ? std::nullopt
            : std::optional<bool>(conflict == ShortcutConflict::yes);
    }
    updateShown();
}

void SystemShortcutConflictNotice::updateShown()
{
    // The flag is asked anew at each update; a missing flag callback counts as off.
    const bool shown = m_flagOn && m_flagOn() && !m_conflictDigits.isEmpty();
    setVisible(shown);
    if (!shown)
        return;
    const bool allClear = showsAllClear();
    const QString line = text(m_conflictActive, shortcutListText(m_conflictDigits));
    const QColor colour = allClear ? AppColor::green() : AppColor::warning();
    QLabel *mark = allClear ? m_allClearMark : m_warningMark;
    QLabel *label = allClear ? m_allClearText : m_warningText;
    label->setText(line);
    tint(label, colour);
    // The pixel ratio goes along so that the mark can be drawn sharply on a scaled screen: at
    // ratio 2, 14 logical pixels are 28 device pixels.
    mark->setPixmap(symbolIconTinted(allClear ? SymbolIcon::checkmarkCircleFill : SymbolIcon::errorBadge,
        colour, markSize, devicePixelRatioF()));
    m_allClear->setVisible(allClear);
    m_warning->setVisible(!allClear);
}

} // namespace tessaly
