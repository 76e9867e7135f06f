#include "tessaly/Settings/SystemShortcutConflictNotice.h"

#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

SystemShortcutConflictNotice::SystemShortcutConflictNotice(
    std::function<bool()> flagOn, std::function<ShortcutConflict()> check, QWidget *parent)
    : QWidget(parent)
    , m_flagOn(std::move(flagOn))
    , m_check(std::move(check))
{
    setObjectName(QStringLiteral("systemShortcutConflictNotice"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(AppFont::caption());
    layout->addWidget(m_label);
    hide();
}

QList<int> SystemShortcutConflictNotice::conflictDigits(const QList<int> &digits)
{
    QList<int> found;
    std::copy_if(
        digits.begin(), digits.end(), std::back_inserter(found), [](int d) { return d >= 3 && d <= 5; });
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

void SystemShortcutConflictNotice::setDigits(const QList<int> &digits)
{
    const QList<int> found = conflictDigits(digits);
    // The flag may have changed; a check runs again only for other digits.
    if (m_checked && found == m_conflictDigits) {
        updateShown();
        return;
    }
    m_conflictDigits = found;
    m_checked = true;
    runCheck();
}

void SystemShortcutConflictNotice::runCheck()
{
    // The check reads nothing slow on this desktop: it answers from what it knows of our keys.
    if (m_check) {
        const ShortcutConflict conflict = m_check();
        m_conflictActive = conflict == ShortcutConflict::unknown
            ? std::nullopt
            : std::optional<bool>(conflict == ShortcutConflict::yes);
    }
    updateShown();
}

void SystemShortcutConflictNotice::updateShown()
{
    const bool shown = m_flagOn && m_flagOn() && !m_conflictDigits.isEmpty();
    setVisible(shown);
    if (!shown)
        return;
    m_label->setText(text(m_conflictActive, shortcutListText(m_conflictDigits)));
    QPalette palette = m_label->palette();
    palette.setColor(
        QPalette::WindowText, m_conflictActive == false ? AppColor::green() : AppColor::warning());
    m_label->setPalette(palette);
}

} // namespace tessaly
