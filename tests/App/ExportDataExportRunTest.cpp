// The export run over generated libraries: the archive both readers accept, its entries and
// manifest against the library, the cloud-fetch sequences against a scripted engine, cancellation,
// writer failures and sources swapped for links, FIFOs or nothing while the run goes on.

#include "Core/ManualClock.h"
#include "Core/Sha256.h"
#include "ExportArchiveReaders.h"
#include "ExportLibrarySupport.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Export/DataExportEntries.h"
#include "tessaly/Export/DataExportModel.h"
#include "tessaly/Export/ExportManifest.h"
#include "tessaly/Export/ZipArchiveWriter.h"

#include "tests/support/FileMode.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::test {
namespace {

using Phase = DataExportModel::Phase;

// The sync engine as the export sees it: answers from a script, in order; nothing once it runs out.
class ScriptedEngine : public DataExportOriginalSource {
public:
    // Each fetch takes the front entry. An empty optional is a scripted miss, and a script that
    // has run out answers the same way, so trailing misses need not be listed.
    std::deque<std::optional<QString>> answers;
    // Holds the id of each request in order, misses included. It grows across runs until a test
    // clears it, which some tests use to compare runs.
    std::vector<QUuid> asked;
    std::function<void()> onFetch;

    // The screenshot comes by value, so it lives in the coroutine's frame. The body awaits
    // nothing, so an answer is ready without a turn of the event loop.
    QCoro::Task<std::optional<QString>> fetchOriginalIfNeeded(Screenshot screenshot) override
    {
        asked.push_back(screenshot.id());
        if (onFetch)
            onFetch();
        std::optional<QString> answer;
        // front() and pop_front() are undefined on an empty deque, hence the test; without an
        // entry the answer stays empty.
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
};

class ExportDataExportRun : public ::testing::Test {
protected:
    QString exportsFolder() const { return QDir(dir.path()).filePath(QStringLiteral("exports")); }

    // Builds inputs with fixed version, device and system texts, so that manifests can be compared
    // literally. The screenshots are captured by value, which allows callers to pass a temporary
    // list. A test may change single fields before handing the result to run().
    DataExportModel::Inputs inputs(const std::vector<Screenshot> &screenshots, int64_t viewOnly = 0)
    {
        DataExportModel::Inputs in;
        in.exportableScreenshots = [screenshots, viewOnly]() -> QCoro::Task<DataExportSelection> {
            co_return DataExportSelection { screenshots, viewOnly };
        };
        // Shared with the fixture, so a test can read the engine's requests after the run and
        // refill its script between runs.
        in.syncEngine = engine;
        in.appVersion = QStringLiteral("1.2.3");
        in.buildNumber = QStringLiteral("45");
        in.deviceModel = QStringLiteral("desk");
        in.osVersion = QStringLiteral("Debian GNU/Linux 12");
        in.exportsFolder = exportsFolder();
        in.clock = &clock;
        return in;
    }

    // Waits for the whole export and returns its final phase. That phase is not among the recorded
    // ones: an empty library completes with phases still empty. Recording starts afresh with each
    // call.
    Phase run(DataExportModel::Inputs in, CancellationToken token = {})
    {
        phases.clear();
        return wait(DataExportModel::performExport(
            std::move(in),
            [this](const Phase &phase) {
                // Recorded before the hook runs, so a hook that cancels or swaps files still
                // leaves the phase that triggered it in the list.
                phases.push_back(phase);
                if (onPhase)
                    onPhase(phase);
            },
            token));
    }

    // The manifest's records by id.
    static std::map<QString, JsonValue> records(const JsonValue &manifest)
    {
        // Records sharing an id collapse into one entry, so the size checks in the tests also
        // notice duplicates.
        std::map<QString, JsonValue> byId;
        for (const JsonValue &record : *manifest.find(u"screenshots")->toArray())
            byId[*record.find(u"id")->toString()] = record;
        return byId;
    }

    // Keeps the manifest's order, so comparisons against the result check the order of the files
    // as well as their names.
    static std::vector<QString> filesOf(const JsonValue &record)
    {
        std::vector<QString> files;
        for (const JsonValue &f : *record.find(u"files")->toArray())
            files.push_back(*f.toString());
        return files;
    }

    // ASSERT macros need a function returning void, so EXPECT is used here, and a manifest that
    // does not parse comes back as an empty value.
    JsonValue manifestOf(const QString &archive)
    {
        const auto report = pythonZipRead(archive);
        EXPECT_TRUE(report);
        const Result<JsonValue> parsed = parseJson(report->find(u"manifest")->toString()->toUtf8());
        EXPECT_TRUE(parsed.ok());
        return parsed.ok() ? parsed.value() : JsonValue();
    }

    // Hidden and System are needed because QDir otherwise leaves out dot files, FIFOs and dangling
    // links, and a leftover of that sort would go unnoticed.
    QStringList leftInExports() const
    {
        return QDir(exportsFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Holds both the generated library and the exports folder, and removes them with the fixture.
    QTemporaryDir dir;
    // Set in local time because the archive's name is expected in local time: 14:07:09 on 5 March
    // 2025 gives "20250305-140709" in whatever zone the test runs.
    ManualClock clock { QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9), Qt::LocalTime).toUTC() };
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::vector<Phase> phases;
    // Called from inside the run, which lets a test act at an exact point of it. Left empty, it is
    // skipped.
    std::function<void(const Phase &)> onPhase;
};

// The kinds repeat every ten screenshots, so 60 of them hold six of each kind. That is where the
// six trashed and the six unavailable originals come from; the two view-only ones are only a
// number passed in.
TEST_F(ExportDataExportRun, AGeneratedLibraryRoundTripsThroughBothReaders)
{
    const GeneratedExportLibrary library(QDir(dir.path()).filePath(QStringLiteral("lib")), 60);
    const Phase last = run(inputs(library.screenshots, 2));
    const QString archive
        = QDir(exportsFolder()).filePath(QStringLiteral("Tessaly-Export-20250305-140709.zip"));
    ASSERT_EQ(last, Phase::completed(archive, 6)) << last.message.toStdString();
    EXPECT_EQ(modeOf(exportsFolder()), 0700);
    EXPECT_EQ(modeOf(archive), 0600);
    QString output;
    EXPECT_TRUE(unzipAccepts(archive, &output)) << output.toStdString();

    const auto report = pythonZipRead(archive);
    ASSERT_TRUE(report);
    // Null means that the reader found no entry with a bad checksum; otherwise this would name the
    // first one.
    EXPECT_TRUE(report->find(u"testzip")->isNull());
    // The manifest comes last because it lists the files that really went into the archive, which
    // is settled only after the other entries are written.
    EXPECT_EQ(report->find(u"last")->toString(), QStringLiteral("manifest.json"));
    std::map<QString, QString> digests;
    for (const JsonValue &e : *report->find(u"entries")->toArray()) {
        const QString name = *e.find(u"name")->toString();
        // Method 0 is stored, without compression. Bit 0x0800 of the flags marks the entry's name
        // as UTF-8, and it is expected on plain ASCII names too.
        EXPECT_EQ(e.find(u"method")->toInt(), 0) << name.toStdString();
        EXPECT_EQ(*e.find(u"flags")->toInt() & 0x0800, 0x0800) << name.toStdString();
        digests[name] = *e.find(u"sha256")->toString();
    }

    const JsonValue manifest = manifestOf(archive);
    EXPECT_EQ(manifest.find(u"screenshotCount")->toInt(), 60);
    EXPECT_EQ(manifest.find(u"trashedCount")->toInt(), 6);
    EXPECT_EQ(manifest.find(u"originalsUnavailableCount")->toInt(), 6);
    EXPECT_EQ(manifest.find(u"viewOnlyNotExportedCount")->toInt(), 2);
    EXPECT_EQ(manifest.find(u"osVersion")->toString(), QStringLiteral("Debian GNU/Linux 12"));
    const auto byId = records(manifest);
    ASSERT_EQ(byId.size(), 60u);
    // Counts the entries the manifest accounts for. It starts at 1 because the manifest does not
    // list itself, and at the end it must equal the number of distinct names in the archive.
    size_t listed = 1; // the manifest
    for (size_t n = 0; n < library.screenshots.size(); ++n) {
        const Screenshot &s = library.screenshots[n];
        const ExportKind kind = GeneratedExportLibrary::kindOf(int(n));
        // The id in upper case without braces is both the key of the record and the name of the
        // screenshot's folder.
        const QString id = s.id().toString(QUuid::WithoutBraces).toUpper();
        SCOPED_TRACE(QStringLiteral("#%1 %2").arg(n).arg(id).toStdString());
        const JsonValue &record = byId.at(id);
        const std::vector<QString> files = filesOf(record);
        EXPECT_EQ(files, GeneratedExportLibrary::expectedFiles(kind));
        listed += files.size();
        // Copied files carry their source's bytes.
        const QString folder = QStringLiteral("screenshots/") + id + QLatin1Char('/');
        auto digestOf = [](const QString &path) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return QString::fromLatin1(Sha256::hash(f.readAll()).toHex());
        };
        for (const QString &file : files) {
            // The presence check comes before any digests[...] lookup, because operator[] would
            // insert a missing name and make it look present.
            EXPECT_TRUE(digests.count(folder + file)) << file.toStdString();
            if (file == u"original.png" || file == u"image.png") {
                EXPECT_EQ(digests[folder + file], digestOf(*s.originalPath));
            }
            if (file == u"edited.png") {
                EXPECT_EQ(
                    digests[folder + file], digestOf(AppFileLocations::backgroundEditPath(*s.originalPath)));
            }
            // Only a thumbnail without annotations is held to the bytes of the stored file.
            if (file == u"thumbnail.png" && !s.annotations) {
                EXPECT_EQ(digests[folder + file], digestOf(*s.thumbnailPath));
            }
        }
        // Annotations that cannot be read count as redacted: what they were meant to hide is
        // unknown, so the generated name and tags are withheld just as for a known redaction.
        const bool redacted = kind == ExportKind::redacted || kind == ExportKind::unreadableAnnotations;
        EXPECT_EQ(record.find(u"redacted")->toBool(), redacted);
        EXPECT_EQ(record.contains(u"generatedName"), !redacted);
        EXPECT_EQ(record.contains(u"tags"), !redacted);
        EXPECT_EQ(record.find(u"isPrivate")->toBool(), kind == ExportKind::privateOne);
        EXPECT_EQ(record.contains(u"trashedAt"), kind == ExportKind::trashed);
        EXPECT_EQ(record.find(u"syncState")->toString(), QStringLiteral("uploaded"));
        EXPECT_EQ(record.find(u"createdAt")->toString(), ExportManifest::dateText(s.createdAt));
        EXPECT_EQ(record.contains(u"deviceMake"), kind != ExportKind::awkwardText);
        // Three outcomes for recognised text: a readable redaction keeps only the line it does not
        // cover, unreadable annotations drop the field altogether, and other kinds keep the text
        // unchanged.
        if (kind == ExportKind::redacted)
            EXPECT_EQ(record.find(u"ocrText")->toString(), QStringLiteral("visible line"));
        else if (kind == ExportKind::unreadableAnnotations)
            EXPECT_FALSE(record.contains(u"ocrText"));
        else
            EXPECT_EQ(record.find(u"ocrText")->toString(), s.ocrText);
    }
    EXPECT_EQ(digests.size(), listed) << "nothing in the archive that the manifest does not list";
}

// Screenshots rendered ahead on several threads give the archive, byte for byte, that handling
// one screenshot at a time gives: same entries, same order, same progress, also when a cloud
// fetch in the middle makes a screenshot ready again.
TEST_F(ExportDataExportRun, RenderingAheadGivesTheSameArchiveAsOneAtATime)
{
    const GeneratedExportLibrary library(
        QDir(dir.path()).filePath(QStringLiteral("lib")), 50, QSize(480, 300));
    // A file that exists, handed back for the first fetch of each run; the requests after it are
    // misses.
    const QString fetched = library.file(QStringLiteral("shot-0.png"));
    const auto archiveWith = [&](size_t ahead, std::vector<Phase> *published) {
        // Refilled for each run, since the run before has used up the script.
        engine->answers = { fetched };
        DataExportModel::Inputs in = inputs(library.screenshots);
        in.readyAhead = ahead;
        const Phase last = run(std::move(in));
        EXPECT_EQ(last.kind, Phase::Kind::completed) << last.message.toStdString();
        // The archive is read and then deleted because the clock stands still: the next run forms
        // the same name, and a run refuses to write where something already exists.
        QFile file(last.fileURL);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.remove();
        *published = phases;
        return bytes;
    };
    std::vector<Phase> oneAtATime, ahead, wide;
    const QByteArray reference = archiveWith(1, &oneAtATime);
    // Two empty arrays would compare equal, so the reference has to exceed 5,000 bytes before the
    // comparisons mean anything.
    ASSERT_GT(reference.size(), 50 * 100);
    EXPECT_TRUE(reference == archiveWith(0, &ahead)) << "rendering ahead changed the archive";
    EXPECT_TRUE(reference == archiveWith(32, &wide)) << "rendering far ahead changed the archive";
    EXPECT_EQ(ahead, oneAtATime);
    EXPECT_EQ(wide, oneAtATime);
    // Each run asked the engine the same questions, the first answered with a file.
    ASSERT_EQ(engine->asked.size() % 3, 0u);
    const size_t perRun = engine->asked.size() / 3;
    EXPECT_GT(perRun, 0u);
    EXPECT_TRUE(
        std::equal(engine->asked.begin(), engine->asked.begin() + perRun, engine->asked.begin() + perRun));
}

TEST_F(ExportDataExportRun, TheManifestIsWrittenSortedPrettyAndEscaped)
{
    // Ten screenshots reach index 9, whose text carries the quotes, slash, tab and control
    // character looked for below.
    const GeneratedExportLibrary library(QDir(dir.path()).filePath(QStringLiteral("lib")), 10);
    const Phase last = run(inputs({ library.screenshots[9] }));
    ASSERT_EQ(last.kind, Phase::Kind::completed);
    const auto report = pythonZipRead(last.fileURL);
    ASSERT_TRUE(report);
    const QString text = *report->find(u"manifest")->toString();
    // Pins the key order, the two-space indentation and the spaces on both sides of the colon. The
    // time is cut off after the day.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("{\n  \"appVersion\" : \"1.2.3\",\n  \"buildNumber\" : \"45\",\n  "
                                       "\"deviceModel\" : \"desk\",\n  \"exportedAt\" : \"2025-03-05T")))
        << text.toStdString();
    // The source escapes once more than the manifest does: "a\\/b" here is a\/b in the file.
    // Slash, quote, tab and the control character 1 are escaped there, while the emoji and the
    // accented letter stand as they are.
    EXPECT_TRUE(
        text.contains(QStringLiteral("a\\/b \\\"quoted\\\" tab\\there \\u0001 bell \U0001F600 caf\u00e9")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"osVersion\" : \"Debian GNU\\/Linux 12\"")));
    // A field without a value is left out, not written as null.
    EXPECT_FALSE(text.contains(QStringLiteral("null")));
}

TEST_F(ExportDataExportRun, AnEmptyLibraryGivesAManifestOnlyArchive)
{
    // No screenshots to export, yet three view-only ones to report: the count must reach the
    // manifest although there is nothing else to write.
    const Phase last = run(inputs({}, 3));
    ASSERT_EQ(last.kind, Phase::Kind::completed) << last.message.toStdString();
    EXPECT_EQ(last.originalsUnavailable, 0);
    EXPECT_TRUE(phases.empty()) << "preparing straight to completed";
    const auto report = pythonZipRead(last.fileURL);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find(u"count")->toInt(), 1);
    const JsonValue manifest = manifestOf(last.fileURL);
    EXPECT_EQ(manifest.find(u"screenshotCount")->toInt(), 0);
    EXPECT_EQ(manifest.find(u"viewOnlyNotExportedCount")->toInt(), 3);
}

// Fetch results for eligible screenshots without local originals, and what the run makes of them.
TEST_F(ExportDataExportRun, CloudFetchSequences)
{
    const GeneratedExportLibrary library(QDir(dir.path()).filePath(QStringLiteral("lib")), 70);
    std::vector<Screenshot> missing; // kind originalMissing: eligible, no file
    // Index 6 and every tenth after it, up to 66, gives the seven asserted next.
    for (size_t n = 6; n < library.screenshots.size(); n += exportKindCount)
        missing.push_back(library.screenshots[n]);
    ASSERT_EQ(missing.size(), 7u);
    const QString file = library.file(QStringLiteral("shot-0.png"));
    const std::optional<QString> none;
    const struct {
        const char *name;
        size_t screenshots;
        // In the first case two misses, a file and two more misses never make three in a row, so
        // all five are asked in the main pass and no recovery follows.
        std::vector<std::optional<QString>> answers;
        // Main pass plus recovery pass. In the second case three misses end fetching, so the
        // fourth and fifth are not asked; recovery then asks three more and stops, which makes 6.
        size_t fetches;
        // In the last case recovery gets a miss, a file and two misses. The file sets the misses
        // back to zero, so all four are tried, and one recovered original leaves 3 unavailable.
        int64_t unavailable;
        // Starts with a phase at zero and gains one per retried screenshot. A pass that gives up
        // after three ends at 3, even when four or five were waiting.
        std::vector<Phase> recovery;
    } cases[] = {
        { "a file resets the count", 5, { none, none, file, none, none }, 5, 4, {} },
        { "three misses switch fetching off; the pass retries", 5, { none, none, none, none, none, none },
            3 + 3, 5,
            { Phase::recoveringOriginals(0, 5), Phase::recoveringOriginals(1, 5),
                Phase::recoveringOriginals(2, 5), Phase::recoveringOriginals(3, 5) } },
        { "recovery: nothing x3 stops before the fourth", 4, { none, none, none, none, none, none, file },
            3 + 3, 4,
            { Phase::recoveringOriginals(0, 4), Phase::recoveringOriginals(1, 4),
                Phase::recoveringOriginals(2, 4), Phase::recoveringOriginals(3, 4) } },
        { "recovery: a file resets the misses", 4, { none, none, none, none, file, none, none }, 3 + 4, 3,
            { Phase::recoveringOriginals(0, 4), Phase::recoveringOriginals(1, 4),
                Phase::recoveringOriginals(2, 4), Phase::recoveringOriginals(3, 4),
                Phase::recoveringOriginals(4, 4) } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces what the case before left over: the third case never reaches its final file,
        // and that answer would otherwise go to the next case.
        engine->answers.assign(c.answers.begin(), c.answers.end());
        engine->asked.clear();
        const std::vector<Screenshot> list(missing.begin(), missing.begin() + long(c.screenshots));
        const Phase last = run(inputs(list));
        ASSERT_EQ(last.kind, Phase::Kind::completed) << last.message.toStdString();
        EXPECT_EQ(engine->asked.size(), c.fetches);
        EXPECT_EQ(last.originalsUnavailable, c.unavailable);
        std::vector<Phase> recovery;
        for (const Phase &p : phases) {
            if (p.kind == Phase::Kind::recoveringOriginals)
                recovery.push_back(p);
        }
        EXPECT_EQ(recovery, c.recovery);
        QFile::remove(last.fileURL);
        // Archive names are exact to the second, so one second more gives the next case a name of
        // its own.
        clock.setNow(clock.now().addSecs(1));
    }
}

TEST_F(ExportDataExportRun, FetchingIsAnnouncedPerScreenshotAndNeverWithoutAnEngine)
{
    const GeneratedExportLibrary library(QDir(dir.path()).filePath(QStringLiteral("lib")), 10);
    // In this order: one with its original present, one without, and a trashed one whose original
    // is removed below.
    const std::vector<Screenshot> list { library.screenshots[0], library.screenshots[6],
        library.screenshots[4] };
    Screenshot trashedMissing = library.screenshots[4];
    QFile::remove(*trashedMissing.originalPath); // trashed: never fetched
    engine->answers = { library.file(QStringLiteral("shot-0.png")) };
    Phase last = run(inputs(list));
    ASSERT_EQ(last.kind, Phase::Kind::completed);
    EXPECT_EQ(engine->asked, std::vector<QUuid> { list[1].id() });
    // Screenshot by screenshot: 0/3 as the first one's entries start and 1/3 when it is done; 1/3
    // with the cloud flag during the fetch, 1/3 again as the second one's entries start, 2/3 when
    // it is done; 2/3 as the third starts and 3/3 at the end.
    EXPECT_EQ(phases,
        (std::vector<Phase> { Phase::exporting(0, 3, false), Phase::exporting(1, 3, false),
            Phase::exporting(1, 3, true), Phase::exporting(1, 3, false), Phase::exporting(2, 3, false),
            Phase::exporting(2, 3, false), Phase::exporting(3, 3, false) }));
    EXPECT_EQ(last.originalsUnavailable, 1) << "the trashed one";

    clock.setNow(clock.now().addSecs(1));
    DataExportModel::Inputs without = inputs(list);
    // Without an engine the one fetched before counts as unavailable too, which together with the
    // trashed one makes 2.
    without.syncEngine.reset();
    engine->asked.clear();
    last = run(std::move(without));
    EXPECT_TRUE(engine->asked.empty());
    EXPECT_EQ(last.originalsUnavailable, 2);
}

TEST_F(ExportDataExportRun, AnEditedCompanionHandedBackIsTakenAndIsNoCloudMiss)
{
    // Three screenshots whose original is gone while the companion stays: the engine hands the
    // companion back each time. Each is taken (the folder holds it as the original and as
    // "edited.png"), none counts as unavailable, and three of them in a row leave cloud fetching
    // on for the screenshot after them.
    const GeneratedExportLibrary library(QDir(dir.path()).filePath(QStringLiteral("lib")), 30);
    std::vector<Screenshot> list;
    for (const int n : { 1, 11, 21 }) {
        // Indices 1, 11 and 21 are of the same kind. Only the file is removed; the row still names
        // it, as it would after a loss on disk.
        Screenshot s = library.screenshots[size_t(n)]; // original, companion, editedAt
        QFile::remove(*s.originalPath);
        engine->answers.push_back(library.file(QStringLiteral("shot-%1.bg.png").arg(n)));
        list.push_back(s);
    }
    // Comes after the three companions and gets an ordinary file. Had those counted as misses,
    // fetching would have been off by now, and this one would not have been asked in the main
    // pass.
    Screenshot last = library.screenshots[0];
    QFile::remove(*last.originalPath);
    engine->answers.push_back(library.file(QStringLiteral("shot-2.png")));
    list.push_back(last);
    const Phase done = run(inputs(list));
    ASSERT_EQ(done.kind, Phase::Kind::completed) << done.message.toStdString();
    EXPECT_EQ(engine->asked.size(), 4u) << "fetching stays on";
    EXPECT_EQ(done.originalsUnavailable, 0);
    const auto report = pythonZipRead(done.fileURL);
    ASSERT_TRUE(report);
    std::map<QString, QString> digests;
    for (const JsonValue &e : *report->find(u"entries")->toArray())
        digests[*e.find(u"name")->toString()] = *e.find(u"sha256")->toString();
    const auto byId = records(manifestOf(done.fileURL));
    for (size_t i = 0; i < 3; ++i) {
        const QString folder = DataExportEntries::folderName(list[i]);
        SCOPED_TRACE(folder.toStdString());
        const auto record = byId.find(list[i].id().toString(QUuid::WithoutBraces).toUpper());
        ASSERT_NE(record, byId.end());
        EXPECT_EQ(filesOf(record->second),
            (std::vector<QString> {
                QStringLiteral("thumbnail.png"), QStringLiteral("original.png"), QStringLiteral("edited.png") }));
        // Equal digests show that the companion's bytes stand in for the lost original, and that
        // the edited entry is still written beside it.
        EXPECT_EQ(digests[folder + QStringLiteral("/original.png")], digests[folder + QStringLiteral("/edited.png")]);
    }
}

TEST_F(ExportDataExportRun, CancellingStopsBetweenScreenshotsAndRemovesTheArchive)
{
    const GeneratedExportLibrary library(QDir(dir.path()).filePath(QStringLiteral("lib")), 10);
    CancellationToken token;
    int seen = 0;
    // The hook cancels from inside the run, on the second 4/10, when the fifth screenshot is
    // already under way. That one is completed, giving 5/10, and the cancellation takes effect
    // before the sixth.
    onPhase = [&](const Phase &phase) {
        // Published once when the fourth is done and again when the fifth's entries start.
        if (phase == Phase::exporting(4, 10, false) && ++seen == 2)
            token.cancel();
    };
    const Phase last = run(inputs(library.screenshots), token);
    EXPECT_EQ(last, Phase::cancelled());
    EXPECT_EQ(phases.back(), Phase::exporting(5, 10, false)) << "the fifth finished, the sixth never began";
    // The partly written archive must be gone, under its final name or any other.
    EXPECT_TRUE(leftInExports().isEmpty()) << leftInExports().join(u' ').toStdString();
}

TEST_F(ExportDataExportRun, AWriterFailureEndsInFailedWithItsTextAndNoArchive)
{
    const GeneratedExportLibrary library(QDir(dir.path()).filePath(QStringLiteral("lib")), 10);
    DataExportModel::Inputs in = inputs(library.screenshots);
    // Puts a writer in place whose output function fails like a full disk. The byte counter sits
    // behind a shared pointer because the lambda is not mutable and so cannot change a captured
    // number.
    in.makeWriter = [](const QString &path) {
        auto written = std::make_shared<qint64>(0);
        return std::make_unique<ZipArchiveWriter>(
            path, [written](int fd, const void *data, size_t size) -> ssize_t {
                // Refuses a write as a whole if it would pass 600 bytes: with 500 written, a block
                // of 150 would make 650, so nothing of it reaches the file and errno says why.
                if (*written + qint64(size) > 600) {
                    errno = ENOSPC;
                    return -1;
                }
                *written += qint64(size);
                return ::write(fd, data, size);
            });
    };
    const Phase last = run(std::move(in));
    // The expected text is built from the same errno value, so the test holds in any system
    // language.
    EXPECT_EQ(last, Phase::failed(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_TRUE(leftInExports().isEmpty()) << leftInExports().join(u' ').toStdString();
}

TEST_F(ExportDataExportRun, AnythingAtTheArchivesNameIsRefused)
{
    QDir().mkpath(exportsFolder());
    ::chmod(QFile::encodeName(exportsFolder()).constData(), 0700);
    // Lies outside the exports folder and is reached only through the link. Its unchanged content
    // shows at the end that nothing was written through that link.
    const QString target = QDir(dir.path()).filePath(QStringLiteral("target"));
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("keep");
    t.close();
    // Works out the name the run is going to choose, which is possible because both read the same
    // stopped clock.
    const QString name = ExportManifest::archiveFileName(clock.now());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                  QFile::encodeName(QDir(exportsFolder()).filePath(name)).constData()),
        0);
    const Phase last = run(inputs({}));
    EXPECT_EQ(last, Phase::failed(QStringLiteral("Could not create ") + name));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), "keep");
}

TEST_F(ExportDataExportRun, TheSweepKeepsOnlyTheNewestEarlierItem)
{
    QDir().mkpath(exportsFolder());
    // The modification time is set while the file is open, as setFileTime requires, and decides
    // which item counts as the newest.
    auto make = [&](const QString &name, const QDateTime &when) {
        QFile f(QDir(exportsFolder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.setFileTime(when, QFileDevice::FileModificationTime);
    };
    make(QStringLiteral("Tessaly-Export-older.zip"), clock.now().addDays(-2));
    make(QStringLiteral(".stray"), clock.now().addDays(-1));
    const Phase last = run(inputs({}));
    ASSERT_EQ(last.kind, Phase::Kind::completed);
    // The stray file is a day old and the older archive two days, so the stray one stays although
    // it is hidden and no archive. The new archive is not counted among the earlier items.
    EXPECT_EQ(
        leftInExports(), (QStringList { QStringLiteral(".stray"), QFileInfo(last.fileURL).fileName() }));
}

TEST_F(ExportDataExportRun, SourcesSwappedMidExportAreLeftOutAndNeverFollowed)
{
    const GeneratedExportLibrary library(QDir(dir.path()).filePath(QStringLiteral("lib")), 10);
    // A valid picture outside the library. If a link to it were followed, it would turn up in the
    // archive as an ordinary entry.
    const QString secret = QDir(dir.path()).filePath(QStringLiteral("secret.png"));
    QImage(8, 8, QImage::Format_RGB32).save(secret, "PNG");
    const Screenshot plain = library.screenshots[0], edited = library.screenshots[1],
                     pen = library.screenshots[2];
    // The swap for screenshot n happens when n of 3 are done; the fetching phases and the final
    // 3/3 fall through the test below.
    onPhase = [&](const Phase &phase) {
        if (phase != Phase::exporting(0, 3, false) && phase != Phase::exporting(1, 3, false)
            && phase != Phase::exporting(2, 3, false))
            return;
        // After the run found the files, before the entries are written.
        const Screenshot &s = phase.done == 0 ? plain : phase.done == 1 ? edited : pen;
        // 1/3 and 2/3 are each published twice, so the swap may run twice for one screenshot.
        // Unlinking first makes that harmless, as symlink and mkfifo fail on a name that exists.
        const QByteArray original = QFile::encodeName(*s.originalPath);
        const QByteArray thumb = QFile::encodeName(*s.thumbnailPath);
        ::unlink(original.constData());
        ::unlink(thumb.constData());
        // Opening a FIFO for reading normally blocks until a writer appears, so a run that opened
        // this thumbnail without precaution would hang here instead of failing a check.
        if (phase.done == 0) {
            ::symlink(QFile::encodeName(secret).constData(), original.constData());
            ::mkfifo(thumb.constData(), 0600);
        } else if (phase.done == 1) {
            // For the edited one the original and thumbnail are simply gone, and the companion,
            // the last source left, becomes a FIFO.
            const QByteArray companion = QFile::encodeName(library.file(QStringLiteral("shot-1.bg.png")));
            ::unlink(companion.constData());
            ::mkfifo(companion.constData(), 0600);
        } else {
            ::symlink(QFile::encodeName(secret).constData(), original.constData());
        }
    };
    const Phase last = run(inputs({ plain, edited, pen }));
    ASSERT_EQ(last.kind, Phase::Kind::completed) << last.message.toStdString();
    // The screenshots keep their records although none of their files could be taken: three
    // records, each with an empty file list.
    const auto byId = records(manifestOf(last.fileURL));
    ASSERT_EQ(byId.size(), 3u);
    for (const auto &[id, record] : byId)
        EXPECT_TRUE(filesOf(record).empty()) << id.toStdString();
    const auto report = pythonZipRead(last.fileURL);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find(u"count")->toInt(), 1) << "only the manifest";
}

} // namespace
} // namespace tessaly::test
