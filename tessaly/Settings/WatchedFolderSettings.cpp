/*
 * Shows and changes the folder that existing screenshots are imported from, with m_path as the
 * in-memory counterpart of the grant kept in the settings. A pick goes from the dialog to
 * applyChosenFolder(), which adopts the path only once it has been stored; stopImporting() removes
 * the stored key. Both then keep one order: set m_path, refresh the widgets, emit folderChanged(),
 * restart the import, which therefore starts with the settings already changed.
 */
#include "tessaly/Settings/WatchedFolderSettings.h"

#include "Core/Logging.h"
#include "Telemetry/ActionFailureReporter.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"
#include "tessaly/UIKit/MiddleElidedLabel.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcWatchedFolder, "settings")

WatchedFolderSettings::WatchedFolderSettings(QSettings &defaults, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_actions(std::move(actions))
    , m_path(ScreenshotFolderPicker::bookmarkedFolderPath(defaults))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SettingsText::caption(
        tr("Choose a folder to ingest existing screenshots from. The dialog opens to your Pictures folder."),
        this));

    m_folderRow = new QWidget(this);
    auto *folderColumn = new QVBoxLayout(m_folderRow);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    auto *pathRow = new QHBoxLayout;
    auto *title = new QLabel(tr("Folder"), m_folderRow);
    // The path on one line, losing its middle only when the card is too narrow for it.
    m_pathLabel = new MiddleElidedLabel(m_folderRow);
    m_pathLabel->setObjectName(QStringLiteral("watchedFolderPath"));
    pathRow->addWidget(title);
    pathRow->addWidget(m_pathLabel, 1);
    folderColumn->addLayout(pathRow);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_change = new QPushButton(tr("Change Folder\u2026"), m_folderRow);
    m_change->setObjectName(QStringLiteral("changeWatchedFolderButton"));
    SettingsText::setHelp(m_change, tr("Choose a different folder to ingest screenshots from"));
    m_stop = new QPushButton(tr("Stop Importing"), m_folderRow);
    m_stop->setObjectName(QStringLiteral("stopImportingButton"));
    SettingsText::setHelp(m_stop, tr("Stop importing screenshots from the watched folder"));
    buttons->addWidget(m_change);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    folderColumn->addLayout(buttons);
    column->addWidget(m_folderRow);

    m_choose = new QPushButton(tr("Choose Folder\u2026"), this);
    m_choose->setObjectName(QStringLiteral("chooseWatchedFolderButton"));
    SettingsText::setHelp(m_choose, tr("Choose a folder to ingest existing screenshots from"));
    column->addWidget(m_choose, 0, Qt::AlignLeft);

    // Choosing and changing share one slot; they differ only in the folder where the dialog
    // starts.
    connect(m_choose, &QPushButton::clicked, this, &WatchedFolderSettings::chooseFolder);
    connect(m_change, &QPushButton::clicked, this, &WatchedFolderSettings::chooseFolder);
    connect(m_stop, &QPushButton::clicked, this, &WatchedFolderSettings::stopImporting);
    // Must come after the widgets are built, since refresh() dereferences them. It shows the path
    // that the initialiser read from the settings.
    refresh();
}

void WatchedFolderSettings::chooseFolder()
{
    // The dialog deletes itself on closing, which turns this QPointer null again. So a click while
    // it is open raises it, and a click after that builds a new one.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    const QString start = m_path.value_or(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    auto *dialog = new QFileDialog(this, tr("Choose a Screenshot Folder"), start);
    dialog->setObjectName(QStringLiteral("watchedFolderDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Emitted only when the user accepts; cancelling leaves the folder and the import untouched.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        if (!folder.isEmpty())
            applyChosenFolder(folder);
    });
    m_dialog = dialog;
    // open() returns at once and the choice arrives later through the signal. The dialog is a
    // child of this card and is destroyed with it.
    dialog->open();
}

bool WatchedFolderSettings::applyChosenFolder(const QString &folder)
{
    const ScreenshotFolderPicker::Stored stored = ScreenshotFolderPicker::storeBookmark(m_defaults, folder);
    // A missing path is the sign of refusal, whether or not an error comes with it. Without one,
    // the securityScopeUnavailable text serves as the reason and the report carries code 0. m_path
    // is not touched on this way out.
    if (!stored.path) {
        const QString reason = stored.error
            ? ScreenshotFolderPicker::description(*stored.error)
            : ScreenshotFolderPicker::description(
                ScreenshotFolderPicker::AccessError::securityScopeUnavailable);
        qCWarning(lcWatchedFolder).noquote()
            << QStringLiteral("applyChosenFolder: refused, keeping the earlier folder");
        ActionFailureReporter::report(QStringLiteral("mac_settings_folder_pick"),
            Error { reason, stored.error ? int(*stored.error) : 0 });
        if (m_actions.alert)
            m_actions.alert(tr("Action Failed"), reason);
        return false;
    }
    // Taken from the answer of storeBookmark(), not from the argument, so the card shows the path
    // as the picker returned it.
    m_path = stored.path;
    refresh();
    // Directly connected listeners hear of the new folder before the import starts again.
    Q_EMIT folderChanged();
    if (m_actions.restartImport)
        m_actions.restartImport();
    return true;
}

void WatchedFolderSettings::stopImporting()
{
    // The stored key and m_path go together; with only m_path reset, the grant would remain in the
    // settings for the restarted import. Removing a key that does not exist does nothing.
    m_defaults.remove(QLatin1String(ScreenshotFolderPicker::bookmarkKey));
    m_path.reset();
    refresh();
    Q_EMIT folderChanged();
    if (m_actions.restartImport)
        m_actions.restartImport();
}

void WatchedFolderSettings::refresh()
{
    // Exactly one of the path row and the choose button is shown, depending on whether a folder is
    // set. The label is emptied too, so no old path lingers in the hidden row.
    m_folderRow->setVisible(m_path.has_value());
    m_choose->setVisible(!m_path);
    m_pathLabel->setFullText(m_path ? QDir::toNativeSeparators(*m_path) : QString());
}

} // namespace tessaly
