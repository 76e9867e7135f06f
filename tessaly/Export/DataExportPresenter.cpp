/*
 * Shows the export sheet and lets the user copy the finished archive to a place of their choice.
 * open() creates the sheet and gives it a callback, through which the sheet obtains the save
 * button, the busy bar and the result line. A press leads through the file dialog to a copy on a
 * worker thread, and the outcome comes back as text in the sheet or as an alert. `m_saving` spans
 * that whole path, so each way out of it has to call setSaving(false). The widgets are held by
 * QPointer, as the sheet deletes itself on closing.
 */
#include "tessaly/Export/DataExportPresenter.h"

#include "tessaly/Export/DataExportProgressView.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace tessaly {

DataExportPresenter::DataExportPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

DataExportPresenter::~DataExportPresenter()
{
    // The sheet may belong to another window or to none, so it is deleted here explicitly; its
    // callback holds `this` and must not outlive the presenter. After the sheet has closed the
    // pointer is null and the delete does nothing.
    delete m_view.data();
}

DataExportProgressView *DataExportPresenter::view() const
{
    return m_view;
}

void DataExportPresenter::open()
{
    if (m_view) {
        m_view->raise();
        m_view->activateWindow();
        return;
    }
    // Asked anew for each sheet, so an export works from current inputs; without any, no sheet
    // appears.
    std::optional<DataExportModel::Inputs> inputs = m_deps.inputs ? m_deps.inputs() : std::nullopt;
    if (!inputs)
        return;
    QWidget *parent = m_deps.parentWindow ? m_deps.parentWindow() : nullptr;
    auto *view = new DataExportProgressView(
        std::move(*inputs),
        [this](const QString &archive, QWidget *p) { return makeSaveActions(archive, p); }, parent,
        m_deps.look);
    view->setAttribute(Qt::WA_DeleteOnClose);
    m_view = view;
    if (m_deps.present)
        m_deps.present(view);
    view->show();
}

QWidget *DataExportPresenter::makeSaveActions(const QString &archive, QWidget *parent)
{
    auto *actions = new QWidget(parent);
    auto *layout = new QVBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *save = new QPushButton(tr("Save\u2026"), actions);
    save->setObjectName(QStringLiteral("TessalyDataExportSave"));
    save->setAccessibleName(tr("Save the archive"));
    save->setToolTip(tr("Save the exported archive to disk"));
    auto *progress = new QProgressBar(actions);
    progress->setObjectName(QStringLiteral("TessalyDataExportSaveProgress"));
    progress->setAccessibleName(tr("Saving the archive"));
    progress->setRange(0, 0); // busy: the copy reports no steps
    progress->setTextVisible(false);
    progress->setMaximumWidth(save->fontMetrics().averageCharWidth() * 8);
    progress->setVisible(false);
    row->addWidget(save, 1);
    row->addWidget(progress);
    auto *result = new QLabel(actions);
    result->setObjectName(QStringLiteral("TessalyDataExportSaveResult"));
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    result->setAlignment(Qt::AlignCenter);
    layout->addLayout(row);
    layout->addWidget(result);
    // Remembered for setSaving() and the result text; the pointers turn null by themselves when
    // the sheet goes.
    m_save = save;
    m_saveProgress = progress;
    m_saveResult = result;
    m_saving = false;
    connect(save, &QPushButton::clicked, this, [this, archive] { askWhereToSave(archive); });
    return actions;
}

bool DataExportPresenter::isSaving() const
{
    return m_saving;
}

// Sets the flag and everything that shows it in one place. Each widget is tested, as the sheet may
// already be gone.
void DataExportPresenter::setSaving(bool saving)
{
    m_saving = saving;
    if (m_view)
        m_view->setCloseDisabled(saving);
    if (m_save)
        m_save->setEnabled(!saving);
    if (m_saveProgress)
        m_saveProgress->setVisible(saving);
}

void DataExportPresenter::askWhereToSave(const QString &archive)
{
    QPointer<DataExportProgressView> view = m_view;
    // One save at a time: from the press until the dialog is answered and the copy has ended.
    if (!view || m_saving)
        return;
    // Set before the dialog opens, so a second press in the meantime is turned away above.
    setSaving(true);
    if (m_saveResult)
        m_saveResult->clear();
    // The documents folder when there is one; a dialog asked for a folder that does not exist
    // opens in the program's working folder instead.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // Folder and file name together make the dialog open in that folder with the archive's own
    // name filled in.
    auto *dialog = new QFileDialog(view, tr("Save Export"),
        QDir(folder).filePath(QFileInfo(archive).fileName()), tr("ZIP archives (*.zip)"));
    dialog->setObjectName(QStringLiteral("TessalyDataExportSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // `finished` arrives for acceptance and rejection alike. Only the way without a target ends
    // the saving state here; otherwise saveInBackground() does so after the copy. value(0) gives
    // an empty string for an empty selection.
    connect(dialog, &QDialog::finished, this, [this, dialog, archive](int answer) {
        const QString target
            = answer == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
        if (target.isEmpty()) {
            setSaving(false); // cancelled: no alert
            return;
        }
        // Letting go of the task does not stop the coroutine: it has already started and runs to
        // its end.
        [[maybe_unused]] QCoro::Task<> saving = saveInBackground(archive, target);
    });
    dialog->open();
}

// Takes its strings by value, since the caller's are gone by the time the copy ends.
QCoro::Task<> DataExportPresenter::saveInBackground(QString archive, QString target)
{
    // Must be tested after the await before any member is used: the presenter can be destroyed
    // during the copy, which itself needs no presenter because saveCopy() is static.
    QPointer<DataExportPresenter> self(this);
    QFuture<std::optional<QString>> copying = runDetached(TaskPriority::userInitiated,
        [archive, target] { return DataExportPresenter::saveCopy(archive, target); });
    const std::optional<QString> error = co_await copying;
    if (!self)
        co_return;
    setSaving(false);
    if (m_saveResult && !error)
        m_saveResult->setText(tr("Saved to %1").arg(QDir::toNativeSeparators(target)));
    if (error && m_view) {
        // The title in the window's bar and, whole, as the alert's text: a title bar cuts it.
        const QString title = tr("Could not save export archive");
        auto *alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, m_view);
        alert->setInformativeText(*error);
        alert->setObjectName(QStringLiteral("TessalyDataExportSaveAlert"));
        alert->setTextFormat(Qt::PlainText);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
    }
}

std::optional<QString> DataExportPresenter::saveCopy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    // Every return before commit() drops the temporary file and leaves an existing file at the
    // target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    QByteArray chunk;
    while (!in.atEnd()) {
        // At most 1 MiB is held at a time, so memory use does not grow with the archive; 2.5 MiB
        // take three rounds.
        chunk = in.read(1024 * 1024);
        // An empty read alone does not tell the end of the file from a failure, so the error is
        // asked for too.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return in.errorString();
        // A short write counts as failure, just like the -1 of an error.
        if (out.write(chunk) != chunk.size())
            return out.errorString();
    }
    // The target appears only with this rename, and write errors noticed late are reported here as
    // well.
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
}

} // namespace tessaly
