// The data export as the program reaches it: the tray menu's "Export Library…" opens the sheet
// over the real library store, the export runs to an archive in the private folder below the
// cache folder, "Save…" copies it where the user chose, and Close deletes the temporary archive.
// The sheet's own texts per phase are checked offscreen.

#include "ExportArchiveReaders.h"
#include "ExportLibrarySupport.h"
#include "ExportSheetSupport.h"
#include "Persistence/AppFileLocations.h"
#include "SettingsRootSupport.h"
#include "TrayRootSupport.h"
#include "tessaly/Export/DataExportProgressView.h"
#include "tessaly/Shell/LibraryExportInputs.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/UIKit/DesignTokens.h"

#include "tests/support/FileDialogChoice.h"
#include "tests/support/FileMode.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace tessaly::test {
namespace {

using Phase = DataExportModel::Phase;

// Each stage is checked against something measured apart from the sheet: the store's own export
// read taken beforehand, the files on disk, the manifest read back from the archive, and a byte
// comparison of the saved copy. Later stages build on earlier ones, so the checks they depend on
// are ASSERTs.
TEST(ExportDataExportRoot, TheTrayMenuExportsTheLibraryAndSavesTheArchive)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    TrayApplication &tray = *root.tray;
    ScreenshotStore &store = *tray.services()->store();

    // Action and title must match on the same entry; the right action under another title leaves
    // this false.
    bool offered = false;
    for (const StatusMenuEntry &entry : tray.statusItem()->menuEntries())
        offered = offered
            || (entry.action == StatusMenuAction::exportLibrary && entry.title == u"Export Library\u2026");
    ASSERT_TRUE(offered);

    QTemporaryDir files;
    // The library keeps file names only and finds them in its own folders.
    const GeneratedExportLibrary library(
        AppFileLocations::originalsDirectory(), 20, QSize(64, 40), AppFileLocations::thumbsDirectory());
    std::vector<Screenshot> rows = library.screenshots;
    // Index 20 follows the generated 0 to 19, so this is an extra row. Shared without edit rights,
    // it is expected in the manifest only as a viewOnlyNotExportedCount of 1.
    Screenshot viewOnly = library.make(20, QSize(64, 40));
    viewOnly.isShared = true;
    viewOnly.sharedCanEdit = false;
    rows.push_back(viewOnly);
    wait(store.batchUpsert(rows));
    // What the library holds now, as its own export read gives it.
    const ScreenshotStore::ExportSelection held = wait(store.fetchAllForExport());
    ASSERT_GE(held.screenshots.size(), 10u);
    // Counts the rows without a regular file as original. && binds tighter than ?:, so a row with
    // no path and a row whose path names no file both add 1, and the others add 0.
    int64_t missing = 0;
    for (const Screenshot &s : held.screenshots)
        missing += s.originalPath && QFileInfo(*s.originalPath).isFile() ? 0 : 1;
    // A completed export with nothing unavailable shows an empty status, so the sentence compared
    // further down needs at least one such row.
    ASSERT_GE(missing, 1);

    tray.statusItem()->perform(StatusMenuAction::exportLibrary);
    DataExportProgressView *found = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (found = openExportSheet()) != nullptr; }));
    // The sheet is deleted after it closes, and the QPointer turns null then. Testing it first in
    // the wait makes an early disappearance a failed assertion instead of an access to a deleted
    // widget.
    QPointer<DataExportProgressView> sheet(found);
    ASSERT_TRUE(waitUntil([&] { return sheet && !sheet->model().phase().isRunning(); }));
    // Taken as a copy, because the archive's path is still needed after the sheet is gone.
    const Phase done = sheet->model().phase();
    ASSERT_EQ(done.kind, Phase::Kind::completed) << done.message.toStdString();
    EXPECT_EQ(QFileInfo(done.fileURL).absolutePath(), LibraryExportInputs::exportsFolder());
    // Folder and archive are open to their owner alone: 0700 lets only the owner enter or list the
    // folder, 0600 lets only the owner read or write the file.
    EXPECT_EQ(modeOf(LibraryExportInputs::exportsFolder()), 0700);
    EXPECT_EQ(modeOf(done.fileURL), 0600);
    EXPECT_EQ(done.originalsUnavailable, missing);
    EXPECT_EQ(sheet->statusLabel()->text(),
        QString::number(missing) + QStringLiteral(" screenshots exported without a full-resolution image."));
    EXPECT_TRUE(sheet->closeButton()->isVisible());
    EXPECT_FALSE(sheet->cancelButton()->isVisible());

    const auto report = pythonZipRead(done.fileURL);
    ASSERT_TRUE(report);
    // The reader's report carries the manifest entry as a string, so that string is parsed again
    // to reach its fields.
    const Result<JsonValue> manifest = parseJson(report->find(u"manifest")->toString()->toUtf8());
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest.value().find(u"screenshotCount")->toInt(), int64_t(held.screenshots.size()));
    EXPECT_EQ(manifest.value().find(u"viewOnlyNotExportedCount")->toInt(), 1);
    EXPECT_EQ(manifest.value().find(u"osVersion")->toString(), QSysInfo::prettyProductName());

    // Save a copy where the user chooses.
    auto *save = sheet->findChild<QPushButton *>(QStringLiteral("TessalyDataExportSave"));
    ASSERT_TRUE(save);
    save->click();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = exportSaveDialog()) != nullptr; }));
    // The target lies in a directory of its own, outside the exports folder, so that the last
    // check can tell the user's copy from the temporary archive.
    const QString target = files.filePath(QStringLiteral("My Export.zip"));
    ASSERT_TRUE(test::chooseInFileDialog(dialog, target));
    auto *result = sheet->findChild<QLabel *>(QStringLiteral("TessalyDataExportSaveResult"));
    ASSERT_TRUE(result);
    ASSERT_TRUE(waitUntil([&] { return result->text().startsWith(QStringLiteral("Saved to")); }))
        << result->text().toStdString();
    EXPECT_TRUE(sheet->closeButton()->isEnabled());
    EXPECT_TRUE(unzipAccepts(target));
    // This comparison has to come before Close is clicked, since closing deletes the temporary
    // archive.
    QFile a(done.fileURL), b(target);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    sheet->closeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !sheet; })) << "the sheet goes";
    // A wait of its own: the sheet being gone does not by itself mean that the file has been
    // removed already.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(done.fileURL); }))
        << "the temporary archive goes with it";
    EXPECT_TRUE(QFileInfo::exists(target));
}

// One sheet goes through Save three times: dialog cancelled, copy succeeding, copy failing. After
// each round the controls must be back in their idle state, which is what lets the next round
// start from the same button.
TEST(ExportDataExportRoot, SavingFromSettingsRunsOneAtATimeAndAFailureRaisesTheAlert)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    TrayApplication &tray = *root.tray;
    SettingsView *settings = openSettings(tray, SettingsTab::dataPrivacy);
    ASSERT_TRUE(settings);
    auto *exportAll
        = child<QPushButton>(*settings, SettingsTab::dataPrivacy, QStringLiteral("exportAllDataButton"));
    ASSERT_TRUE(exportAll && exportAll->isEnabled());
    exportAll->click();
    DataExportProgressView *found = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (found = openExportSheet()) != nullptr; }));
    QPointer<DataExportProgressView> sheet(found);
    EXPECT_EQ(sheet->parentWidget(), settings->window()) << "a sheet of the settings window";
    ASSERT_TRUE(waitUntil([&] { return sheet && !sheet->model().phase().isRunning(); }));
    const Phase done = sheet->model().phase();
    ASSERT_EQ(done.kind, Phase::Kind::completed) << done.message.toStdString();
    EXPECT_EQ(sheet->headlineLabel()->palette().color(QPalette::WindowText), AppColor::green())
        << "the program draws the outcome in the design's green";
    auto *save = sheet->findChild<QPushButton *>(QStringLiteral("TessalyDataExportSave"));
    auto *progress = sheet->findChild<QProgressBar *>(QStringLiteral("TessalyDataExportSaveProgress"));
    ASSERT_TRUE(save && progress);
    EXPECT_TRUE(save->isVisible());
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save the exported archive to disk"));
    // Counts only visible top-level widgets with the dialog's object name, so a dismissed dialog
    // that still exists does not add to the number, while a second open one would give 2.
    const auto dialogs = [] {
        int shown = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            shown += widget->objectName() == QLatin1String("TessalyDataExportSaveDialog") && widget->isVisible();
        return shown;
    };
    // Save and Close are enabled exactly when the progress bar is hidden, so one flag describes
    // all three. isVisibleTo asks whether the bar would show with the sheet, whatever the state of
    // the windows above it.
    const auto saving = [&](bool expected) {
        EXPECT_EQ(save->isEnabled(), !expected);
        EXPECT_EQ(progress->isVisibleTo(sheet), expected);
        EXPECT_EQ(sheet->closeButton()->isEnabled(), !expected);
    };
    // Tries both ways out that bypass the disabled Close button: a close request to the widget and
    // the Escape key. The pointer is tested before use because an accepted close could delete the
    // sheet.
    const auto refusesToClose = [&] {
        sheet->close();
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet && sheet->isVisible()) << "the sheet stays while the archive is saved";
    };

    // Pressed twice: one dialog, and while it is open the button is disabled and the sheet stays.
    save->click();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = exportSaveDialog()) != nullptr; }));
    // QPushButton::click() does nothing on a disabled button, so the count stays at 1 as long as
    // the first click disabled it.
    save->click();
    EXPECT_EQ(dialogs(), 1);
    saving(true);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    saving(false);
    EXPECT_FALSE(sheet->findChild<QMessageBox *>(QStringLiteral("TessalyDataExportSaveAlert")))
        << "a cancelled save raises no alert";

    // While the copy runs (from the answer until its result is back on this thread) the same.
    save->click();
    ASSERT_TRUE(waitUntil([&] { return (dialog = exportSaveDialog()) != nullptr; }));
    QTemporaryDir files;
    const QString target = files.filePath(QStringLiteral("Saved.zip"));
    ASSERT_TRUE(test::chooseInFileDialog(dialog, target));
    // Checked before any wait for the result, because once the result has arrived the controls are
    // idle again and the busy state can no longer be seen.
    saving(true);
    refusesToClose();
    auto *result = sheet->findChild<QLabel *>(QStringLiteral("TessalyDataExportSaveResult"));
    ASSERT_TRUE(waitUntil([&] { return result->text().startsWith(QStringLiteral("Saved to")); }));
    saving(false);
    EXPECT_TRUE(unzipAccepts(target));

    // A copy that fails: the alert over the sheet, with the system's reason.
    ASSERT_TRUE(QFile::remove(done.fileURL)); // the archive went away under the sheet
    // Save stays available although its source is gone; the loss shows only when the copy is
    // tried, after a target has been chosen.
    save->click();
    ASSERT_TRUE(waitUntil([&] { return (dialog = exportSaveDialog()) != nullptr; }));
    ASSERT_TRUE(test::chooseInFileDialog(dialog, files.filePath(QStringLiteral("Failed.zip"))));
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (alert = sheet->findChild<QMessageBox *>(QStringLiteral("TessalyDataExportSaveAlert")))
            && alert->isVisible();
    }));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Could not save export archive"));
    EXPECT_EQ(alert->text(), QStringLiteral("Could not save export archive"));
    // The wording depends on the system and its language, so only its presence is checked.
    EXPECT_FALSE(alert->informativeText().isEmpty()) << "the system's reason";
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    saving(false);
    // The failed copy must not leave an empty or partial file under the chosen name.
    EXPECT_FALSE(QFileInfo::exists(files.filePath(QStringLiteral("Failed.zip"))));
    alert->close();
    sheet->closeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !sheet; }));
}

// Phases are set straight on the model of a view with empty inputs, and the labels are read right
// after, without a wait: the view has to follow its model synchronously.
TEST(ExportDataExportSheet, TextsAndButtonsPerPhase)
{
    DataExportProgressView::OutcomeLook look;
    look.colour = [](DataExportProgressView::Outcome outcome) {
        return outcome == DataExportProgressView::Outcome::completed ? AppColor::green() : AppColor::red();
    };
    DataExportProgressView view(DataExportModel::Inputs {}, {}, nullptr, look);
    // The counter appears only with a known total: 12 of 340 gives "12/340", while 0 of 0 drops
    // it. A true third argument switches the wording to the cloud download. The cancel flag also
    // settles the Close button, since exactly one of the two shows in each phase.
    const struct {
        Phase phase;
        QString status;
        bool cancel;
    } cases[] = {
        { Phase::preparing(), QStringLiteral("Preparing\u2026"), true },
        { Phase::exporting(12, 340, false), QStringLiteral("Building archive\u2026 12/340"), true },
        { Phase::exporting(0, 0, false), QStringLiteral("Building archive\u2026"), true },
        { Phase::exporting(3, 9, true), QStringLiteral("Downloading from the cloud\u2026 3/9"), true },
        { Phase::recoveringOriginals(1, 4), QStringLiteral("Retrying cloud downloads\u2026 1/4"), true },
        { Phase::failed(QStringLiteral("Could not create x.zip")), QStringLiteral("Could not create x.zip"),
            false },
        { Phase::completed(QStringLiteral("/nowhere/x.zip"), 0), QString(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        view.model().setPhase(c.phase);
        EXPECT_EQ(view.statusLabel()->text(), c.status);
        if (c.phase.kind == Phase::Kind::completed || c.phase.kind == Phase::Kind::failed) {
            const bool completed = c.phase.kind == Phase::Kind::completed;
            EXPECT_EQ(view.headlineLabel()->text(), completed ? u"Export complete" : u"Export failed");
            EXPECT_EQ(view.headlineLabel()->palette().color(QPalette::WindowText),
                completed ? AppColor::green() : AppColor::red());
        }
        // The view is never shown, so isVisible() would be false for both buttons.
        // isVisibleTo(&view) reports whether they would appear along with it.
        EXPECT_EQ(view.cancelButton()->isVisibleTo(&view), c.cancel);
        EXPECT_EQ(view.closeButton()->isVisibleTo(&view), !c.cancel);
    }
    // The loop ends on the completed phase, where Close is offered, so this shows that the flag
    // disables the button independently of the phase.
    view.setCloseDisabled(true);
    EXPECT_FALSE(view.closeButton()->isEnabled());
}

} // namespace
} // namespace tessaly::test
