/*
 * Offers three developer actions: restarting the setup flow, a test crash and wiping all data,
 * each carried out by functions passed in through Actions. The first two run directly on a click.
 * The wipe goes through confirmWipe(), whose box starts wipe() when the destructive button is
 * chosen; wipe() shows progress, awaits the action, reports the result and emits wipeFinished().
 */
#include "tessaly/Settings/DeveloperToolsSettings.h"

#include "Core/Logging.h"
#include "tessaly/Settings/OnboardingReset.h"
#include "tessaly/Settings/SettingsProgressRow.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsText.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcDeveloperTools, "settings")

DeveloperToolsSettings::DeveloperToolsSettings(Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_reset = new QPushButton(tr("Reset Onboarding"), this);
    m_reset->setObjectName(QStringLiteral("resetOnboardingButton"));
    SettingsText::setHelp(m_reset, tr("Restarts the initial setup flow"));
    column->addWidget(m_reset, 0, Qt::AlignLeft);

    auto *second = new QHBoxLayout;
    second->setSpacing(8);
    m_crash = new QPushButton(tr("Simulate Crash"), this);
    m_crash->setObjectName(QStringLiteral("simulateCrashButton"));
    SettingsText::setHelp(
        m_crash, tr("Ends Tessaly at once with a test crash, to check that the crash report arrives"));
    m_wipe = new QPushButton(tr("Wipe All Data"), this);
    m_wipe->setObjectName(QStringLiteral("wipeAllDataButton"));
    // Without a wipe action the button is shown but disabled.
    m_wipe->setEnabled(bool(m_actions.wipeAllData));
    SettingsText::setHelp(m_wipe, tr("Deletes all screenshots from Tessaly\u2019s local database and cache"));
    m_wiping = new SettingsProgressRow(tr("Wiping\u2026"), tr("Wiping all data, please wait"), this);
    m_wiping->setVisible(false);
    second->addWidget(m_crash);
    second->addWidget(m_wipe);
    second->addWidget(m_wiping);
    second->addStretch(1);
    column->addLayout(second);
    m_result = new SettingsResultLine(this);
    m_result->setObjectName(QStringLiteral("wipeResult"));
    column->addWidget(m_result);

    connect(m_reset, &QPushButton::clicked, this, &DeveloperToolsSettings::resetOnboarding);
    connect(m_crash, &QPushButton::clicked, this, [this] {
        if (m_actions.simulateCrash)
            m_actions.simulateCrash();
    });
    connect(m_wipe, &QPushButton::clicked, this, &DeveloperToolsSettings::confirmWipe);
}

void DeveloperToolsSettings::resetOnboarding()
{
    // The stored state is reset before the flow is presented, so the flow opens on the reset
    // settings. Either step is skipped when its action is unset.
    if (m_actions.settings)
        OnboardingReset::reset(*m_actions.settings);
    if (m_actions.presentOnboarding)
        m_actions.presentOnboarding();
}

void DeveloperToolsSettings::confirmWipe()
{
    // Keeps a second box from opening while one is up or a wipe is running.
    if (m_isWiping || m_confirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Delete all Tessaly data?"),
        tr("All screenshots are permanently removed from Tessaly\u2019s local database and file cache. Your "
           "source "
           "files are not affected."),
        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("wipeConfirmation"));
    box->setTextFormat(Qt::PlainText);
    QPushButton *confirm = box->addButton(tr("Wipe All Data"), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Return does not wipe anything.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    // open() returns at once, so the box has to outlive this function; it deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Compares with the destructive button itself, so any other way out of the box leaves the data
    // alone. The wipe's task is not awaited here and runs on after this handler returns.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *button) {
        if (button == confirm) [[maybe_unused]]
            QCoro::Task<> wiping = wipe();
    });
    m_confirmation = box;
    box->open();
}

void DeveloperToolsSettings::setWiping(bool value)
{
    // confirmWipe() and wipe() both test this flag to keep a second wipe from starting.
    m_isWiping = value;
    m_wipe->setVisible(!value);
    m_wiping->setVisible(value);
}

QCoro::Task<> DeveloperToolsSettings::wipe()
{
    if (m_isWiping)
        co_return;
    // The panel may be destroyed while the wipe runs. The wipe itself is then left to finish, and
    // the result is not shown or signalled.
    QPointer<DeveloperToolsSettings> self(this);
    m_result->clear();
    setWiping(true);
    // Starts as false, so a missing action is reported as a failure and not as an empty success.
    bool ok = false;
    if (m_actions.wipeAllData)
        ok = co_await m_actions.wipeAllData();
    else
        qCWarning(lcDeveloperTools) << "wipe: no library to wipe";
    if (!self)
        co_return;
    m_result->show(ok ? SettingsResultLine::Kind::success : SettingsResultLine::Kind::failure,
        ok ? tr("All data wiped.") : tr("Wipe failed partway through \u2014 check Export Logs for details."));
    // The flag is cleared before the signal, so a receiver may start another wipe.
    setWiping(false);
    Q_EMIT wipeFinished(ok);
}

} // namespace tessaly
