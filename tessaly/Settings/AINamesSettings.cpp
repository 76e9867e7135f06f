/*
 * Builds a card with a button, a progress row and a result line, and runs the name clean-up when
 * the button is clicked. regenerateNames() swaps the button for the progress row, awaits the
 * clean-up function, words the outcome with resultText(), then brings the button back and emits
 * regenerationFinished().
 */
#include "tessaly/Settings/AINamesSettings.h"

#include "tessaly/Settings/SettingsProgressRow.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsText.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

AINamesSettings::AINamesSettings(ClearChromeNames clearChromeNames, QWidget *parent)
    : QWidget(parent)
    , m_clearChromeNames(std::move(clearChromeNames))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SettingsText::caption(
        tr("A local language model writes these names from the text Tessaly recognizes. Names written "
           "earlier can "
           "describe window chrome instead of content; clear those and they are written again."),
        this));
    m_button = new QPushButton(tr("Re-name Poorly Named Screenshots"), this);
    m_button->setObjectName(QStringLiteral("renamePoorlyNamedButton"));
    SettingsText::setHelp(
        m_button, tr("Detects and clears UI-chrome style AI names so they can be regenerated"));
    column->addWidget(m_button, 0, Qt::AlignLeft);
    m_progress
        = new SettingsProgressRow(tr("Re-naming\u2026"), tr("Re-naming screenshots, please wait"), this);
    m_progress->setVisible(false);
    column->addWidget(m_progress);
    m_result = new SettingsResultLine(this);
    m_result->setObjectName(QStringLiteral("renameResult"));
    column->addWidget(m_result);
    // Dropping the task does not cancel it: the coroutine runs on by itself after the click
    // handler returns.
    connect(m_button, &QPushButton::clicked, this,
        [this] { [[maybe_unused]] QCoro::Task<> t = regenerateNames(); });
}

QString AINamesSettings::resultText(bool indexerRunning, const std::optional<int> &cleared)
{
    // Tested first, because `cleared` is empty in this case too and would otherwise be reported as
    // an unreadable library.
    if (!indexerRunning)
        return tr("Re-naming isn\u2019t available: text recognition is not running.");
    if (!cleared)
        return tr("Couldn\u2019t read the library \u2014 no names were changed. Try again later.");
    if (*cleared == 0)
        return tr("No chrome-style names found.");
    return tr("Cleared %1 names \u2014 re-naming in the background.").arg(*cleared);
}

void AINamesSettings::setRegenerating(bool value)
{
    m_isRegenerating = value;
    // With the button hidden, a second click cannot start another run meanwhile.
    m_button->setVisible(!value);
    m_progress->setVisible(value);
}

QCoro::Task<> AINamesSettings::regenerateNames()
{
    // The widget can be destroyed during the wait; after it, no member may be touched until this
    // pointer has been checked.
    QPointer<AINamesSettings> self(this);
    m_result->clear();
    setRegenerating(true);
    const bool running = bool(m_clearChromeNames);
    std::optional<int> cleared;
    // Calling an unset std::function would throw, so without an indexer the wait is skipped and
    // `cleared` stays empty.
    if (running)
        cleared = co_await m_clearChromeNames();
    if (!self)
        co_return;
    // A count of 0 is a success; an empty count is a failure.
    const bool failed = !running || !cleared;
    m_result->show(failed ? SettingsResultLine::Kind::failure : SettingsResultLine::Kind::success,
        resultText(running, cleared));
    // The result is shown and the button restored before the signal, so its receivers find the run
    // over.
    setRegenerating(false);
    Q_EMIT regenerationFinished();
}

} // namespace tessaly
