/*
 * Builds the settings page for freeing space, reviewing clutter and managing AI names as one
 * column of cards. The page function gathers the cards in display order and hands them to the
 * shared column builder, which skips null entries. The free-space and junk cards can be null; the
 * other three are built on every call. What the cards open or change comes from the context's
 * callbacks and services, so the page itself keeps no state.
 */
#include "tessaly/Settings/SettingsPages.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/AINamesSettings.h"
#include "tessaly/Settings/FreeUpSpaceSettings.h"
#include "tessaly/Settings/SettingsCard.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/Settings/SettingsViewState.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// The page functions are free functions with no QObject tr() to call, so this looks texts up under
// the "SettingsPages" translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsPages", text);
}

// A card of one explanatory line and one button that opens a sheet.
SettingsCard *sheetCard(const QString &title, const QString &text, const QString &buttonTitle,
    const QString &help, const QString &objectName, bool enabled, std::function<void()> open)
{
    auto *card = new SettingsCard(title);
    card->addRow(SettingsText::caption(text));
    auto *button = new QPushButton(buttonTitle);
    button->setObjectName(objectName);
    SettingsText::setHelp(button, help);
    // The button needs both the caller's flag and a callback that holds a function, so an action
    // nobody supplied shows as a disabled button.
    button->setEnabled(enabled && bool(open));
    QObject::connect(button, &QPushButton::clicked, button, [open] {
        if (open)
            open();
    });
    card->bodyLayout()->addWidget(button, 0, Qt::AlignLeft);
    return card;
}

// Only a library that syncs to a cloud has originals safe elsewhere.
SettingsCard *freeUpSpaceCard(SettingsContext &context)
{
    // Null tells the caller to leave the card out. The view state is checked separately below,
    // because the card can exist without it and then just misses the refresh and clear signals.
    if (!context.store || !context.cloudConfigured || !context.settings)
        return nullptr;
    auto *content = new FreeUpSpaceSettings(
        { context.store, &context.settings->defaults(), context.revealInFileManager });
    if (context.state) {
        // The content is the connection's context object, so the handler goes away with it. The
        // handler starts the coroutine and returns without awaiting it.
        QObject::connect(context.state, &SettingsViewState::appeared, content,
            [content] { [[maybe_unused]] QCoro::Task<> refreshing = content->refreshDeletable(); });
        QObject::connect(context.state, &SettingsViewState::watchedFolderChanged, content,
            &FreeUpSpaceSettings::clearMessages);
    }
    auto *card = new SettingsCard(tr("Free Up Space"));
    card->addRow(content);
    return card;
}

} // namespace

QWidget *SettingsPages::libraryCleanup(SettingsContext &context)
{
    const bool hasStore = context.store != nullptr;
    SettingsCard *freeUp = freeUpSpaceCard(context);
    SettingsCard *junk = nullptr;
    // The callback is tested first because calling an empty std::function throws. The flag is read
    // once, while the page is built.
    if (context.isFeatureEnabled && context.isFeatureEnabled(QStringLiteral("junk_triage_enabled")))
        junk = sheetCard(tr("Junk Triage"), tr("Review older duplicates and near-blank screenshots."),
            tr("Open Junk Triage"), tr("Open Junk Triage"), QStringLiteral("openJunkTriageButton"), true,
            context.openJunkTriage);
    SettingsCard *trash = sheetCard(tr("Trash"),
        tr("Deleted screenshots are kept for 30 days before permanent removal."), tr("Open Trash"),
        tr("Open Trash"), QStringLiteral("openTrashButton"), hasStore, context.openTrash);
    SettingsCard *hidden = sheetCard(tr("Private Screenshots"),
        tr("Screenshots marked private are hidden from your main library."),
        tr("Manage Private Screenshots\u2026"), tr("Opens the manager for private screenshots"),
        QStringLiteral("managePrivateButton"), hasStore, context.openPrivate);
    // Every machine here runs the newest tier, so the card is always there.
    auto *names = new SettingsCard(tr("AI Names"));
    names->addRow(new AINamesSettings(context.clearChromeNames));
    return column({ freeUp, junk, trash, hidden, names });
}

} // namespace tessaly
