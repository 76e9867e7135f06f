// The data export as the program reaches it: the tray menu's "Export Library…" opens the sheet
// over the real library store, the export runs to an archive in the private folder below the
// cache folder, "Save…" copies it where the user chose, and Close deletes the temporary archive.
// The sheet's own texts per phase are checked offscreen.

#include "ExportArchiveReaders.h"
#include "ExportLibrarySupport.h"
#include "ExportSheetSupport.h"
#include "Persistence/AppFileLocations.h"
#include "TrayRootSupport.h"
#include "tessaly/Export/DataExportProgressView.h"
#include "tessaly/Shell/LibraryExportInputs.h"
#include "tessaly/Shell/StatusItemController.h"

#include "tests/support/FileDialogChoice.h"
#include "tests/support/FileMode.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

namespace tessaly::test {
namespace {

using Phase = DataExportModel::Phase;

TEST(ExportDataExportRoot, TheTrayMenuExportsTheLibraryAndSavesTheArchive)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    TrayApplication &tray = *root.tray;
    ScreenshotStore &store = *tray.services()->store();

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
    Screenshot viewOnly = library.make(20, QSize(64, 40));
    viewOnly.isShared = true;
    viewOnly.sharedCanEdit = false;
    rows.push_back(viewOnly);
    wait(store.batchUpsert(rows));
    // What the library holds now, as its own export read gives it.
    const ScreenshotStore::ExportSelection held = wait(store.fetchAllForExport());
    ASSERT_GE(held.screenshots.size(), 10u);
    int64_t missing = 0;
    for (const Screenshot &s : held.screenshots)
        missing += s.originalPath && QFileInfo(*s.originalPath).isFile() ? 0 : 1;
    ASSERT_GE(missing, 1);

    tray.statusItem()->perform(StatusMenuAction::exportLibrary);
    DataExportProgressView *found = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (found = openExportSheet()) != nullptr; }));
    QPointer<DataExportProgressView> sheet(found);
    ASSERT_TRUE(waitUntil([&] { return sheet && !sheet->model().phase().isRunning(); }));
    const Phase done = sheet->model().phase();
    ASSERT_EQ(done.kind, Phase::Kind::completed) << done.message.toStdString();
    EXPECT_EQ(QFileInfo(done.fileURL).absolutePath(), LibraryExportInputs::exportsFolder());
    EXPECT_EQ(modeOf(LibraryExportInputs::exportsFolder()), 0700);
    EXPECT_EQ(modeOf(done.fileURL), 0600);
    EXPECT_EQ(done.originalsUnavailable, missing);
    EXPECT_EQ(sheet->statusLabel()->text(),
        QString::number(missing) + QStringLiteral(" screenshots exported without a full-resolution image."));
    EXPECT_TRUE(sheet->closeButton()->isVisible());
    EXPECT_FALSE(sheet->cancelButton()->isVisible());

    const auto report = pythonZipRead(done.fileURL);
    ASSERT_TRUE(report);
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
    const QString target = files.filePath(QStringLiteral("My Export.zip"));
    ASSERT_TRUE(test::chooseInFileDialog(dialog, target));
    auto *result = sheet->findChild<QLabel *>(QStringLiteral("TessalyDataExportSaveResult"));
    ASSERT_TRUE(result);
    ASSERT_TRUE(waitUntil([&] { return result->text().startsWith(QStringLiteral("Saved to")); }))
        << result->text().toStdString();
    EXPECT_TRUE(sheet->closeButton()->isEnabled());
    EXPECT_TRUE(unzipAccepts(target));
    QFile a(done.fileURL), b(target);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    sheet->closeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !sheet; })) << "the sheet goes";
    EXPECT_FALSE(QFileInfo::exists(done.fileURL)) << "the temporary archive goes with it";
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST(ExportDataExportSheet, TextsAndButtonsPerPhase)
{
    DataExportProgressView view(DataExportModel::Inputs {}, {});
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
        EXPECT_EQ(view.cancelButton()->isVisibleTo(&view), c.cancel);
        EXPECT_EQ(view.closeButton()->isVisibleTo(&view), !c.cancel);
    }
    view.setCloseDisabled(true);
    EXPECT_FALSE(view.closeButton()->isEnabled());
}

} // namespace
} // namespace tessaly::test
