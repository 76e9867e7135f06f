#include "tessaly/Export/DataExportPresenter.h"

#include "tessaly/Export/DataExportProgressView.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace tessaly {

namespace {

QCoro::Task<> saveInBackground(
    QPointer<DataExportProgressView> view, QPointer<QLabel> result, QString archive, QString target)
{
    view->setCloseDisabled(true);
    result->setText(QObject::tr("Saving\u2026"));
    QFuture<std::optional<QString>> copying = runDetached(TaskPriority::userInitiated,
        [archive, target] { return DataExportPresenter::saveCopy(archive, target); });
    const std::optional<QString> error = co_await copying;
    if (!view || !result)
        co_return;
    view->setCloseDisabled(false);
    result->setText(error ? QObject::tr("Could not save the archive: %1").arg(*error)
                          : QObject::tr("Saved to %1").arg(QDir::toNativeSeparators(target)));
}

} // namespace

DataExportPresenter::DataExportPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

DataExportPresenter::~DataExportPresenter()
{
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
    std::optional<DataExportModel::Inputs> inputs = m_deps.inputs ? m_deps.inputs() : std::nullopt;
    if (!inputs)
        return;
    QWidget *parent = m_deps.parentWindow ? m_deps.parentWindow() : nullptr;
    auto *view = new DataExportProgressView(
        std::move(*inputs),
        [this](const QString &archive, QWidget *p) { return makeSaveActions(archive, p); }, parent);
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
    auto *save = new QPushButton(tr("Save\u2026"), actions);
    save->setObjectName(QStringLiteral("TessalyDataExportSave"));
    save->setAccessibleName(tr("Save the archive"));
    auto *result = new QLabel(actions);
    result->setObjectName(QStringLiteral("TessalyDataExportSaveResult"));
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    result->setAlignment(Qt::AlignCenter);
    layout->addWidget(save);
    layout->addWidget(result);
    connect(save, &QPushButton::clicked, this, [this, archive] { askWhereToSave(archive); });
    return actions;
}

void DataExportPresenter::askWhereToSave(const QString &archive)
{
    QPointer<DataExportProgressView> view = m_view;
    if (!view)
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    auto *dialog = new QFileDialog(view, tr("Save Export"),
        QDir(folder).filePath(QFileInfo(archive).fileName()), tr("ZIP archives (*.zip)"));
    dialog->setObjectName(QStringLiteral("TessalyDataExportSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QLabel> result = view->findChild<QLabel *>(QStringLiteral("TessalyDataExportSaveResult"));
    connect(dialog, &QFileDialog::fileSelected, view, [view, result, archive](const QString &target) {
        if (view && result && !target.isEmpty()) [[maybe_unused]]
            QCoro::Task<> saving = saveInBackground(view, result, archive, target);
    });
    dialog->open();
}

std::optional<QString> DataExportPresenter::saveCopy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1024 * 1024);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return in.errorString();
        if (out.write(chunk) != chunk.size())
            return out.errorString();
    }
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
}

} // namespace tessaly
