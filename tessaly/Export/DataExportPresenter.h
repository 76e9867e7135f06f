#pragma once

#include "tessaly/Export/DataExportModel.h"
#include "tessaly/Export/DataExportProgressView.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tessaly {

// Opens the export sheet and offers the finished archive: a "Save…" button asks where (a file
// dialog, never a nested event loop) and copies the archive there off the GUI thread, through a
// temporary name in the chosen folder that is renamed once complete. From the press until the
// copy has ended the button is disabled, a busy indicator shows beside it and the sheet cannot
// be closed, so one save runs at a time and the archive stays while it is read; a failed copy
// raises the alert "Could not save export archive". One sheet at a time; each opening exports
// anew. Main thread.
class DataExportPresenter : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // What one export reads; none when there is no library to export.
        std::function<std::optional<DataExportModel::Inputs>()> inputs;
        // The window the sheet is modal to; none: the sheet stands alone.
        std::function<QWidget *()> parentWindow;
        // Hands the sheet to the program's window bookkeeping before it shows.
        std::function<void(QWidget *)> present;
        // The outcome headlines' colours and symbols.
        DataExportProgressView::OutcomeLook look;
    };

    explicit DataExportPresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~DataExportPresenter() override;

    // Raises the open sheet, or opens a new one that starts a new export.
    void open();
    DataExportProgressView *view() const;
    // From the press of "Save…" until its dialog is answered and the copy has ended.
    bool isSaving() const;

    // Copies `source` to `target` through a temporary file beside the target; the error text, or
    // nothing on success. Blocking: for a worker thread.
    static std::optional<QString> saveCopy(const QString &source, const QString &target);

private:
    QWidget *makeSaveActions(const QString &archive, QWidget *parent);
    void askWhereToSave(const QString &archive);
    void setSaving(bool saving);
    QCoro::Task<> saveInBackground(QString archive, QString target);

    Dependencies m_deps;
    QPointer<DataExportProgressView> m_view;
    QPointer<QPushButton> m_save;
    QPointer<QProgressBar> m_saveProgress;
    QPointer<QLabel> m_saveResult;
    bool m_saving = false;
};

} // namespace tessaly
