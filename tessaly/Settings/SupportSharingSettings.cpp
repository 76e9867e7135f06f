/*
 * Offers a button that puts the website link on the clipboard and one that opens a problem report.
 * The caller supplies the address and the functions behind both; an unset function is skipped.
 * Whether the report button shows is worked out by offersProblemReport(), once in the constructor
 * and again on each show.
 */
#include "tessaly/Settings/SupportSharingSettings.h"

#include "tessaly/Settings/SettingsText.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

SupportSharingSettings::SupportSharingSettings(Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_share = new QPushButton(symbolIconImage(SymbolIcon::share), tr("Copy Website Link"), this);
    m_share->setObjectName(QStringLiteral("copyWebsiteLinkButton"));
    SettingsText::setHelp(m_share, tr("Copies the address of the Tessaly website to share it"));
    column->addWidget(m_share, 0, Qt::AlignLeft);
    m_report = new QPushButton(tr("Report a Problem\u2026"), this);
    m_report->setObjectName(QStringLiteral("reportProblemButton"));
    SettingsText::setHelp(m_report, tr("Opens a short form to send feedback about an issue"));
    column->addWidget(m_report, 0, Qt::AlignLeft);
    connect(m_share, &QPushButton::clicked, this, &SupportSharingSettings::copyLink);
    connect(m_report, &QPushButton::clicked, this, [this] {
        if (m_actions.openProblemReport)
            m_actions.openProblemReport();
    });
    m_report->setVisible(offersProblemReport());
}

bool SupportSharingSettings::offersProblemReport() const
{
    if (!m_actions.openProblemReport)
        return false;
    // With the consent toggle hidden the report is offered regardless; with it shown, diagnostics
    // have to be shared, and an unset sharesDiagnostics counts as not shared.
    return !m_actions.consentToggleShown || (m_actions.sharesDiagnostics && m_actions.sharesDiagnostics());
}

void SupportSharingSettings::copyLink()
{
    // The clipboard takes ownership of the data. It carries the address both as a link and as
    // plain text, so a target that accepts just one of them can paste it.
    auto *data = new QMimeData;
    data->setUrls({ m_actions.website });
    data->setText(m_actions.website.toString());
    QGuiApplication::clipboard()->setMimeData(data);
    if (m_actions.confirmCopied)
        m_actions.confirmCopied();
}

void SupportSharingSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_report->setVisible(offersProblemReport());
}

} // namespace tessaly
