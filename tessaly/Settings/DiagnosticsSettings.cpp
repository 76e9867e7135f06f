/*
 * Puts the consent switch, the privacy link, the recent sync errors and the log export on one
 * card. The constructor builds the fixed parts, while showErrors rebuilds the rows of the error
 * box from m_errors, which loadRecentErrors refills from the sync log store. An export gathers its
 * text, writes it on a worker, remembers the path in m_lastExportFile and passes it to
 * offerToSave, which copies the file to the chosen place. The card can be destroyed while a
 * coroutine waits, so members are read after a wait only once a QPointer to the card has been
 * tested. The export button's enabled state marks whether an export is running.
 */
#include "tessaly/Settings/DiagnosticsSettings.h"

#include "Core/Logging.h"
#include "Telemetry/TelemetryConsent.h"
#include "tessaly/Diagnostics/LogExport.h"
#include "tessaly/Export/DataExportPresenter.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Settings/ProductAddresses.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcDiagnosticsCard, "settings")

namespace {

// Returns a row with a tinted symbol beside a text of the same tint. The symbol is as high as the
// caption font, so both scale together. The height limit is a number of text lines: with maxLines
// 2 and a line spacing of 16 pixels the label grows to 32 pixels at most.
QWidget *iconLine(SymbolIcon icon, const QColor &tint, const QString &text, int maxLines, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *symbol = new QLabel(line);
    const int size = QFontMetrics(AppFont::caption()).height();
    symbol->setPixmap(symbolIconTinted(icon, tint, size, line->devicePixelRatioF()));
    auto *label = new QLabel(line);
    // Log messages are shown as they are: a "<b>" in one appears as those characters instead of
    // turning the rest bold.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppFont::caption());
    // At most maxLines lines: the message is cut after them, the whole text stays in the tooltip.
    label->setMaximumHeight(maxLines * QFontMetrics(AppFont::caption()).lineSpacing());
    label->setText(text);
    label->setToolTip(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tint);
    label->setPalette(palette);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return line;
}

} // namespace

DiagnosticsSettings::DiagnosticsSettings(Sources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const bool choosable = TelemetryConsent::isConsentToggleShown();
    m_consent = new QCheckBox(tr("Share anonymous diagnostics"), this);
    m_consent->setObjectName(QStringLiteral("shareDiagnosticsToggle"));
    m_consent->setAccessibleName(m_consent->text());
    const QString detail = choosable ? tr("Crashes, hangs and how features are used, sent to fix bugs and "
                                          "improve Tessaly. Anonymous, and never "
                                          "your screenshots or their text.")
                                     : tr("Required in this tester build for beta support. Includes crashes, "
                                          "hangs, and feature usage; never "
                                          "screenshots or recognized content.");
    column->addWidget(m_consent);
    auto *detailLabel = SettingsText::caption(detail, this);
    detailLabel->setContentsMargins(24, 0, 0, 0);
    column->addWidget(detailLabel);
    if (choosable) {
        SettingsText::setHelp(m_consent, detail);
        // The stored choice is set before toggled is connected, so building the card neither calls
        // setConsent nor emits consentChanged.
        m_consent->setChecked(TelemetryConsent::userConsent());
        connect(m_consent, &QCheckBox::toggled, this, [this](bool on) {
            if (m_sources.setConsent)
                m_sources.setConsent(on);
            Q_EMIT consentChanged(on);
        });
    } else {
        // The locked switch has no handler: it shows the state and reports nothing through
        // setConsent or consentChanged.
        m_consent->setChecked(true);
        m_consent->setEnabled(false);
        SettingsText::setHelp(
            m_consent, tr("Diagnostics sharing is required and locked on for this tester build"));
    }

    // Without a settings object the built-in default address is used.
    const QUrl privacy = m_sources.defaults
        ? ProductAddresses::privacyPolicy(*m_sources.defaults)
        : QUrl(QString::fromLatin1(ProductAddresses::defaultPrivacyPolicy));
    // The address stands inside a quoted attribute, so it is HTML-escaped: "&" becomes "&amp;" and
    // the rich text reads it back as "&". Both values go into one arg call, which fills the
    // markers in a single pass. With two chained calls, a "%2F" in the encoded address would be
    // taken for marker 2 and replaced by the link's title.
    auto *link
        = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                         .arg(privacy.toString(QUrl::FullyEncoded).toHtmlEscaped(), tr("Privacy Policy")),
            this);
    link->setObjectName(QStringLiteral("privacyPolicyLink"));
    link->setFont(AppFont::caption());
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    // A link in the card's text, not one of its controls: a click opens it, and Tab passes it by
    // on its way from the switch above to the button below.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    link->setFocusPolicy(Qt::NoFocus);
    link->setAccessibleName(tr("Privacy Policy"));
    link->setAccessibleDescription(tr("Opens the Tessaly privacy policy in your browser"));
    column->addWidget(link, 0, Qt::AlignLeft);

    m_errorBox = new QWidget(this);
    m_errorBox->setObjectName(QStringLiteral("syncErrorBox"));
    // A child widget leaves its background to its parent by default; without this the shade that
    // showErrors puts into the palette would not be painted.
    m_errorBox->setAutoFillBackground(true);
    m_errorRows = new QVBoxLayout(m_errorBox);
    m_errorRows->setContentsMargins(8, 8, 8, 8);
    m_errorRows->setSpacing(8);
    column->addSpacing(4);
    column->addWidget(m_errorBox);

    auto *exportRow = new QHBoxLayout;
    exportRow->setSpacing(8);
    m_export = new QPushButton(tr("Export Logs"), this);
    m_export->setObjectName(QStringLiteral("exportLogsButton"));
    SettingsText::setHelp(m_export, tr("Exports Tessaly sync and system logs as one text file"));
    QWidget *busy = SettingsText::busyIndicator(tr("Exporting logs"), this);
    busy->setVisible(false);
    m_busy = busy;
    exportRow->addWidget(m_export);
    exportRow->addWidget(busy);
    exportRow->addStretch(1);
    column->addLayout(exportRow);
    // The handler drops the task, but the coroutine has already started and runs on by itself
    // until it ends.
    connect(
        m_export, &QPushButton::clicked, this, [this] { [[maybe_unused]] QCoro::Task<> t = exportLogs(); });
    // m_errors is still empty here, so the box begins with the "No sync errors recorded" line
    // until loadRecentErrors brings entries.
    showErrors();
}

// Replaces the whole list with the store's lines, parsed on this thread. There is no wait between
// clearing m_errors and showing it, so two overlapping loads cannot mix their rows; the one that
// finishes last decides what is shown. Without a store the list stays as it was.
QCoro::Task<> DiagnosticsSettings::loadRecentErrors()
{
    SyncLogStore *store = m_sources.syncLogStore;
    if (!store)
        co_return;
    QPointer<DiagnosticsSettings> self(this);
    QCoro::Task<QStringList> reading = store->lastErrors();
    const QStringList lines = co_await std::move(reading);
    // The card may have been destroyed during the read; from here on members are used, so this
    // test has to come first.
    if (!self)
        co_return;
    m_errors.clear();
    for (const QString &line : lines)
        m_errors.push_back(SyncLogStore::parseLine(line));
    showErrors();
}

void DiagnosticsSettings::showErrors()
{
    // takeAt hands over the layout item but does not delete the widget it holds, so both are
    // deleted here. The loop ends when the layout is empty and takeAt returns null.
    while (QLayoutItem *item = m_errorRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The shade is worked out again on every rebuild, so it follows the primary colour in force at
    // that moment.
    QPalette palette = m_errorBox->palette();
    QColor shade = AppColor::primary();
    shade.setAlphaF(0.06);
    palette.setColor(QPalette::Window, shade);
    m_errorBox->setPalette(palette);
    if (m_errors.empty()) {
        m_errorRows->addWidget(iconLine(SymbolIcon::checkmarkCircleFill, AppColor::green(),
            tr("No sync errors recorded"), 2, m_errorBox));
        return;
    }
    for (size_t i = 0; i < m_errors.size(); ++i) {
        const SyncLogStore::ParsedEntry &entry = m_errors[i];
        auto *row = new QWidget(m_errorBox);
        auto *rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(2);
        // An entry without a timestamp gets no empty caption above its message.
        if (!entry.shortTimestamp.isEmpty())
            rowColumn->addWidget(SettingsText::caption(entry.shortTimestamp, row));
        rowColumn->addWidget(iconLine(SymbolIcon::icloudSlash, AppColor::red(), entry.message, 2, row));
        // Numbering starts at 1: the first entry with the message "timeout" reads "Sync error 1:
        // timeout". The message is inserted last, so a "%1" inside it is left alone.
        row->setAccessibleName(tr("Sync error %1: %2").arg(i + 1).arg(entry.message));
        m_errorRows->addWidget(row);
    }
}

// Collects the figures for the header of the exported text. A missing progress model or activity
// center leaves its fields as describeThisMachine returned them; a missing library counts as 0. It
// reads live objects, so exportLogs calls it before its first wait.
SyncLogStore::ExportContext DiagnosticsSettings::exportContext() const
{
    SyncLogStore::ExportContext context = SettingsLogExport::describeThisMachine();
    context.libraryCount = m_sources.store ? m_sources.store->totalSourceCount() : 0;
    if (SyncProgressModel *progress = m_sources.progressModel) {
        context.uploadDone = progress->limited(progress->rawUploadDone());
        context.uploadTotal = progress->limited(progress->rawUploadTotal());
        context.downloadCount = progress->limited(progress->rawDownloadedThisSession());
    }
    if (ActivityCenter *activity = m_sources.activity) {
        context.indexDone = activity->ocrCompleted();
        context.indexTotal = activity->ocrTotal();
    }
    return context;
}

QCoro::Task<> DiagnosticsSettings::exportLogs()
{
    // A disabled button sends no clicks, but this method is public: the test also turns away
    // direct calls while an export runs.
    if (!m_export->isEnabled())
        co_return;
    QPointer<DiagnosticsSettings> self(this);
    m_export->setEnabled(false);
    m_busy->setVisible(true);
    // Taken before the waits, so the file is written with the time of the request and not the time
    // the reading ended.
    const QDateTime now = QDateTime::currentDateTime();
    QString text;
    if (SyncLogStore *store = m_sources.syncLogStore) {
        QCoro::Task<QString> reading = store->exportText(exportContext());
        text = co_await std::move(reading);
    }
    // The program's own log lines of the last day (tester builds only; none in store builds).
    QCoro::Task<QString> appending = appendingUnifiedLog(std::move(text));
    // The text was moved into the call and is assigned afresh from its result. Between the first
    // wait and this one just locals are used, so a single test of the card after both is enough.
    text = co_await std::move(appending);
    if (!self)
        co_return;
    // There are three outcomes: no value when there was nothing to write, a value holding an error
    // when the write failed, and a value holding the path of the new file.
    std::optional<Result<QString>> written;
    if (!text.isEmpty()) {
        // The worker gets its own copies of the text and the time and does not touch the card, so
        // the write can finish even when the card is gone; the method then ends without opening a
        // dialog.
        QFuture<Result<QString>> writing = runDetached(
            TaskPriority::userInitiated, [text, now] { return SettingsLogExport::write(text, now); });
        written = co_await writing;
        if (!self)
            co_return;
    }
    // The button is freed before the outcome is examined, so nothing to export, a failed write and
    // a success all allow another try.
    m_export->setEnabled(true);
    m_busy->setVisible(false);
    if (!written) {
        qCInfo(lcDiagnosticsCard) << "exportLogs: no sync log files and no log lines, nothing to export";
        co_return;
    }
    if (!*written) {
        qCWarning(lcDiagnosticsCard).noquote()
            << QStringLiteral("exportLogs: %1").arg(written->error().message);
        if (m_sources.alert)
            m_sources.alert(tr("Could not save log file"), written->error().message);
        co_return;
    }
    m_lastExportFile = written->value();
    Q_EMIT logsExported(m_lastExportFile);
    offerToSave(m_lastExportFile);
}

// Offers to copy the exported file to a place the user picks; the exported file itself stays where
// it is.
void DiagnosticsSettings::offerToSave(const QString &file)
{
    // A dialog left from an earlier export is closed first, so there is one at a time and it
    // belongs to the newest file.
    if (m_saveDialog)
        m_saveDialog->close();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // The suggested name drops just the last suffix, and the default suffix set below adds it
    // again: "sync.log.txt" is offered as "sync.log" and saved as "sync.log.txt" when the user
    // keeps it.
    auto *dialog = new QFileDialog(this, tr("Save Logs"),
        QDir(folder).filePath(QFileInfo(file).completeBaseName()), tr("Text files (*.txt)"));
    dialog->setObjectName(QStringLiteral("logExportSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<DiagnosticsSettings> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, file](const QString &target) {
        if (target.isEmpty())
            return;
        // The lambda captures nothing and takes its values as parameters because it is a
        // coroutine. Parameters are copied into the coroutine's frame, while captures would live
        // in the temporary closure, which is gone at the end of this statement although the copy
        // may still be running.
        [[maybe_unused]] QCoro::Task<> saving
            = [](QPointer<DiagnosticsSettings> self, QString file, QString target) -> QCoro::Task<> {
            QFuture<std::optional<QString>> copying = runDetached(TaskPriority::userInitiated,
                [file, target] { return DataExportPresenter::saveCopy(file, target); });
            // An empty optional means there is no error to report. When the card is gone by then,
            // the copy has still been made but no alert is shown.
            const std::optional<QString> error = co_await copying;
            if (self && error && self->m_sources.alert)
                self->m_sources.alert(tr("Could not save log file"), *error);
        }(self, file, target);
    });
    m_saveDialog = dialog;
    // open returns at once and the choice arrives later through fileSelected; a cancelled dialog
    // does not send it, so nothing is copied.
    dialog->open();
}

} // namespace tessaly
