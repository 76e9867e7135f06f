/*
 * Builds the page with the about card, support and sharing, on-device AI and, depending on the
 * build channel, the developer tools. Each card wraps a content widget that gets what it needs
 * from the context: settings, callbacks or the view state's signals. The finished cards go to
 * column() in display order.
 */
#include "tessaly/Settings/SettingsPages.h"

#include "Telemetry/BuildChannel.h"
#include "Telemetry/TelemetryConsent.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/DeveloperToolsSettings.h"
#include "tessaly/Settings/OnDeviceAISettings.h"
#include "tessaly/Settings/ProductAddresses.h"
#include "tessaly/Settings/SettingsCard.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/SupportSharingSettings.h"

#include <QCoreApplication>
#include <QLabel>

namespace tessaly {

namespace {

QString tr(const char *text)
{
    // These are free functions without a QObject class of their own, so the translation context is
    // named by hand. Text without a translation comes back unchanged.
    return QCoreApplication::translate("SettingsPages", text);
}

QWidget *aboutContent(SettingsContext &context)
{
    // Two cases fall through to the label: no maker is set, or the maker returns null.
    if (context.makeAboutView)
        if (QWidget *view = context.makeAboutView())
            return view;
    // Until the onboarding's about view is wired: the name with the version and channel.
    auto *label = new QLabel(
        QStringLiteral("Tessaly %1 (%2)").arg(AppIdentity::version(), AppIdentity::buildChannel()));
    label->setObjectName(QStringLiteral("aboutVersion"));
    // Keeps Qt from reading characters in the version or channel as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

SettingsCard *onDeviceAICard(SettingsContext &context)
{
    auto *card = new SettingsCard(tr("On-device AI"));
    card->setObjectName(QStringLiteral("onDeviceAICard"));
    auto *content = new OnDeviceAISettings(
        context.intelligenceCapabilities, context.settings ? &context.settings->defaults() : nullptr);
    // Capabilities are loaded on each appeared signal, not here. With content as the receiver, the
    // connection ends when that widget is destroyed, so the lambda never runs on a dead pointer.
    if (context.state)
        QObject::connect(context.state, &SettingsViewState::appeared, content,
            [content] { [[maybe_unused]] QCoro::Task<> loading = content->loadCapabilities(); });
    card->addRow(content);
    return card;
}

} // namespace

QWidget *SettingsPages::aboutAccount(SettingsContext &context)
{
    auto *about = new SettingsCard(tr("About Tessaly"));
    about->addRow(aboutContent(context));

    SupportSharingSettings::Actions support;
    support.website = ProductAddresses::website(context.settings->defaults());
    support.confirmCopied = context.confirmCopied;
    support.openProblemReport = context.openProblemReport;
    // Passed as a function, so the consent is read whenever it is called; whether the toggle is
    // shown is read just once, on the next line.
    support.sharesDiagnostics = [] { return TelemetryConsent::userConsent(); };
    support.consentToggleShown = TelemetryConsent::isConsentToggleShown();
    auto *sharing = new SettingsCard(tr("Support & Sharing"));
    sharing->addRow(new SupportSharingSettings(std::move(support)));

    SettingsCard *developer = nullptr;
    // On the appStore channel the developer pointer stays null and is passed to column() that way.
    if (currentBuildChannel() != BuildChannel::appStore) {
        developer = new SettingsCard(tr("Developer & Beta Tools"));
        developer->setObjectName(QStringLiteral("developerToolsCard"));
        developer->addRow(new DeveloperToolsSettings(
            { context.settings, context.presentOnboarding, context.simulateCrash, context.wipeAllData }));
    }
    return column({ about, sharing, onDeviceAICard(context), developer });
}

} // namespace tessaly
