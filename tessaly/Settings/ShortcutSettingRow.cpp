/*
 * Lays out one shortcut row and keeps it in step with the functions in its binding. The
 * constructor builds the widgets, and refresh() fills in what can change; it may run any number of
 * times. A click on the picker builds a menu of digits, a chosen entry goes to pick(), and pick()
 * writes, notifies and refreshes. Each function of the binding may be unset and is checked before
 * the call.
 */
#include "tessaly/Settings/ShortcutSettingRow.h"

#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Settings/SettingsPages.h"
#include "tessaly/SystemIntegration/ShortcutKeyCaps.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

constexpr int tileSide = 28;
constexpr int symbolSide = 15;

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppFont::caption());
    return label;
}

} // namespace

ShortcutSettingRow::ShortcutSettingRow(
    SymbolIcon icon, const QString &title, const QString &detail, Binding binding, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_binding(std::move(binding))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *tile = new QLabel(this);
    tile->setPixmap(SettingsPages::symbolTile(icon, tileSide, symbolSide, 6,
        SettingsPages::withAlpha(AppColor::accent(), 0.1), AppColor::accent()));
    tile->setFixedSize(tileSide, tileSide);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setTextFormat(Qt::PlainText);
    texts->addWidget(titleLabel);
    QLabel *detailLabel = captionLabel(detail, this);
    detailLabel->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(detailLabel);
    m_warning = captionLabel(QString(), this);
    m_warning->setObjectName(QStringLiteral("shortcutWarning"));
    QPalette warningPalette = m_warning->palette();
    warningPalette.setColor(QPalette::WindowText, AppColor::warning());
    m_warning->setPalette(warningPalette);
    m_warning->hide();
    texts->addWidget(m_warning);
    m_note = captionLabel(QString(), this);
    m_note->setObjectName(QStringLiteral("shortcutBindingNote"));
    // The command it names can be copied into the desktop's settings.
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_note->hide();
    texts->addWidget(m_note);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    m_picker = new QPushButton(this);
    m_picker->setObjectName(QStringLiteral("shortcutPicker"));
    m_picker->setFlat(true);
    m_picker->setAccessibleName(title + tr(" shortcut"));
    m_picker->setAccessibleDescription(tr("Choose which number key this shortcut uses"));
    auto *pickerLayout = new QHBoxLayout(m_picker);
    // The button keeps the size of its caps and chevron, whatever digit they show.
    pickerLayout->setSizeConstraint(QLayout::SetFixedSize);
    pickerLayout->setContentsMargins(4, 2, 4, 2);
    pickerLayout->setSpacing(4);
    m_caps = new ShortcutKeyCaps(0, ShortcutKeyCaps::Mode::compact, false, m_picker);
    // Presses on the caps pass through to the button beneath, so the whole picker is one click
    // target.
    m_caps->setAttribute(Qt::WA_TransparentForMouseEvents);
    pickerLayout->addWidget(m_caps);
    auto *chevron = new QLabel(QStringLiteral("⌄"), m_picker);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    pickerLayout->addWidget(chevron);
    row->addWidget(m_picker, 0, Qt::AlignTop);
    connect(m_picker, &QPushButton::clicked, this, &ShortcutSettingRow::openChoices);
    // Last, because it writes to the caps, both hidden labels and the picker made above.
    refresh();
}

// Shows what the binding reports now. A row without a digit function shows digit 0, and the list
// of choices is left to openChoices(), which reads it at each opening.
void ShortcutSettingRow::refresh()
{
    const int digit = m_binding.digit ? m_binding.digit() : 0;
    m_caps->setDigit(digit);
    const QString text = HotKeyConfig::captureShortcutText(digit);
    m_picker->setToolTip(m_title + QStringLiteral(" (") + text + QLatin1Char(')'));
    // Screen readers hear the shortcut in force as the button's value.
    m_picker->setAccessibleDescription(
        text + QStringLiteral(". ") + tr("Choose which number key this shortcut uses"));
    const std::optional<QString> warning = m_binding.warning ? m_binding.warning() : std::nullopt;
    m_warning->setText(warning.value_or(QString()));
    m_warning->setVisible(warning.has_value());
    const QString note = m_binding.bindingNote ? m_binding.bindingNote() : QString();
    m_note->setText(note);
    m_note->setAccessibleName(note);
    m_note->setVisible(!note.isEmpty());
    // An unset function means the digits are chosen in this window; with one set, its answer can
    // hide the picker while the texts beside it stay.
    m_picker->setVisible(!m_binding.keysChosenHere || m_binding.keysChosenHere());
}

void ShortcutSettingRow::openChoices()
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("shortcutChoices"));
        m_menu->setAccessibleName(m_title + tr(" shortcut"));
    }
    // Built anew each time, since the choices and the digit in force may have changed since the
    // last opening. The menu owns the old entries, so clearing deletes them with their
    // connections.
    m_menu->clear();
    const int current = m_binding.digit ? m_binding.digit() : 0;
    const QList<int> choices = m_binding.choices ? m_binding.choices() : QList<int>();
    for (int digit : choices) {
        QAction *action = m_menu->addAction(HotKeyConfig::captureShortcutText(digit));
        action->setCheckable(true);
        action->setChecked(digit == current);
        action->setData(digit);
        connect(action, &QAction::triggered, this, [this, digit] { pick(digit); });
    }
    // Opens below the caps, without a nested event loop.
    m_menu->popup(m_picker->mapToGlobal(QPoint(0, m_picker->height())));
}

// Reached from a menu entry or by a direct call, so the menu may not exist yet. With 3 in force,
// pick(3) only closes the menu; pick(4) stores 4 before onChange runs, so code that registers the
// key again reads the new value.
void ShortcutSettingRow::pick(int digit)
{
    if (m_menu)
        m_menu->hide();
    const int current = m_binding.digit ? m_binding.digit() : 0;
    if (digit == current)
        return;
    if (m_binding.setDigit)
        m_binding.setDigit(digit);
    if (m_binding.onChange)
        m_binding.onChange(digit);
    if (m_binding.trackRebound)
        m_binding.trackRebound();
    // The row updates even if storing the digit sent out no signal.
    refresh();
}

} // namespace tessaly
