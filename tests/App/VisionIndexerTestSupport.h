#pragma once

#include "StoreTestSupport.h"

#include "Intelligence/VisionEngine.h"
#include "Platform/MemoryPressure/MemoryPressureSource.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Platform/Vision/FakeVisionRecognizer.h"
#include "Platform/Vision/OpenCVImageAnalyzer.h"
#include "tessaly/Indexing/VisionIndexer.h"

#include "Persistence/AppFileLocations.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <mutex>
#include <string_view>

namespace tessaly::test {

// A naming service that answers from a script and records what it was asked.
class ScriptedIndexerNaming : public VisionIndexerNaming {
public:
    bool available = true;
    std::deque<FilenameGenerationOutcome> outcomes; // empty: a slug "named_screenshot"
    std::vector<FilenameRequest> requests;
    std::optional<std::vector<QString>> topics; // the content tags answered
    std::vector<QString> taggedTexts;
    // Awaited before each answer, e.g. to change the row while its name is being made.
    std::function<QCoro::Task<>()> beforeAnswer;

    bool isAvailable() const override { return available; }
    QCoro::Task<FilenameGenerationOutcome> generateFilename(FilenameRequest request) override
    {
        requests.push_back(std::move(request));
        if (beforeAnswer)
            co_await beforeAnswer();
        if (outcomes.empty())
            co_return FilenameGenerationOutcome::makeSlug(QStringLiteral("named_screenshot"));
        FilenameGenerationOutcome outcome = outcomes.front();
        outcomes.pop_front();
        co_return outcome;
    }
    QCoro::Task<std::optional<std::vector<QString>>> generateContentTags(QString text, bool) override
    {
        taggedTexts.push_back(std::move(text));
        co_return topics;
    }
};

// The search index as the indexer sees it: each list donated, in order.
class DonationListRecorder : public SearchIndex {
public:
    std::vector<std::vector<SearchIndexDonation>> donations;
    void donate(std::vector<SearchIndexDonation> list) override { donations.push_back(std::move(list)); }
    void deleteIdentifiers(QStringList) override { }
    QCoro::Task<> deleteAllAwaitingCompletion() override { co_return; }
    QCoro::Task<QStringList> identifiers() override { co_return QStringList(); }
    size_t donatedCount() const
    {
        size_t n = 0;
        for (const auto &list : donations)
            n += list.size();
        return n;
    }
};

// The colours (images) the fake analyser was asked one member for, recorded from the worker
// threads. Takes over the fake's beforeAnalysis hook.
class AnalysisCallLog {
public:
    AnalysisCallLog(FakeVisionRecognizer &fake, const char *member)
        : m_member(member)
    {
        fake.beforeAnalysis = [this](QRgb colour, const char *asked) {
            if (m_member != asked)
                return;
            std::lock_guard lock(m_mutex);
            m_colours.push_back(colour);
        };
    }
    std::vector<QRgb> colours() const
    {
        std::lock_guard lock(m_mutex);
        return m_colours;
    }

private:
    const std::string_view m_member;
    mutable std::mutex m_mutex;
    std::vector<QRgb> m_colours;
};

// A library with files, a scripted recogniser, a manual clock and an indexer over them. Each
// screenshot's image is a small PNG painted in its own colour, which the fake recogniser keys on.
class IndexerFixture : public StoreFixture {
public:
    explicit IndexerFixture(int workers = 2, std::shared_ptr<VisionRecognizer> realRecognizer = {})
        : recognizer(std::make_shared<FakeVisionRecognizer>())
        , engine(realRecognizer ? realRecognizer : recognizer, workers,
              realRecognizer ? std::shared_ptr<ImageAnalyzer>(std::make_shared<OpenCVImageAnalyzer>())
                             : recognizer)
    {
        VisionIndexer::Dependencies deps;
        deps.store = store.get();
        deps.database = library->database;
        deps.engine = &engine;
        deps.clock = &clock;
        deps.thermal = &thermal;
        deps.memoryPressure = &memoryPressure;
        deps.footprintBytes = [this] { return footprintReading ? footprintReading() : footprint; };
        deps.naming = &naming;
        deps.spotlight = &donationLists;
        deps.installReindexHandlers = [this](std::function<QCoro::Task<>()> all,
                                          std::function<QCoro::Task<>(QStringList)> identifiers) {
            reindexAll = std::move(all);
            reindexIdentifiers = std::move(identifiers);
        };
        deps.defaults = &defaults;
        indexer = std::make_unique<VisionIndexer>(deps);
        QObject::connect(
            indexer.get(), &VisionIndexer::itemFinished, [this](const QUuid &id) { finished.push_back(id); });
    }
    ~IndexerFixture()
    {
        processEventsUntil([this] { return !indexer || indexer->runningCount() == 0; });
        indexer.reset();
        engine.waitForIdle();
    }

    static QRgb colourOf(int n) { return qRgb(10 * n, 200 - 10 * n, 100); }

    static QByteArray pngOf(QRgb colour)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Inserts screenshot n with its original file written; `bytes` replaces the PNG.
    Screenshot addShot(int n, std::optional<QByteArray> bytes = std::nullopt, int64_t revision = 1,
        std::optional<std::vector<Stroke>> annotations = std::nullopt)
    {
        Screenshot s = sampleScreenshot(n);
        s.contentRevision = revision;
        s.annotations = std::move(annotations);
        // Where the rows' file names resolve to (the test environment's private data folder).
        QDir().mkpath(AppFileLocations::originalsDirectory());
        const QString path
            = AppFileLocations::originalsPathPrefix() + QStringLiteral("original-%1.png").arg(n);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes ? *bytes : pngOf(colourOf(n)));
        file.close();
        s.originalPath = path;
        insert(s);
        return s;
    }

    void script(int n, const QString &text, std::vector<BarcodeResult> codes = {})
    {
        std::vector<OCRLine> lines;
        for (const QString &line : text.split(QLatin1Char('\n')))
            lines.emplace_back(line, Rect { 0.1, 0.8, 0.5, 0.05 }, 0.9f);
        recognizer->script(colourOf(n), OCRResult(text, std::move(lines)), std::move(codes));
    }

    bool waitFinished(size_t count)
    {
        return processEventsUntil([&] { return finished.size() >= count; });
    }

    std::optional<QString> ocrText(int n)
    {
        const QString id = uuidText(sampleScreenshot(n).id());
        return read([id](SqlConnection &c) {
            return c.fetchOne<QString>(QStringLiteral("SELECT ocrText FROM screenshot WHERE id = ?"), id);
        });
    }
    // Ids of the rows whose searchable text holds the word.
    int64_t searchHits(const QString &word)
    {
        return read([word](SqlConnection &c) {
            return c
                .fetchOne<int64_t>(
                    QStringLiteral("SELECT COUNT(*) FROM screenshot_fts WHERE screenshot_fts MATCH ?"), word)
                .value_or(-1);
        });
    }

    std::shared_ptr<FakeVisionRecognizer> recognizer;
    VisionEngine engine;
    FakeThermalStateSource thermal;
    MemoryPressureSource memoryPressure; // its signal is emitted by the test
    std::optional<uint64_t> footprint = uint64_t(100) * 1048576;
    // Replaces `footprint` when set, e.g. to follow what the indexer holds.
    std::function<std::optional<uint64_t>()> footprintReading;
    ScriptedIndexerNaming naming;
    DonationListRecorder donationLists;
    QSettings defaults { QStringLiteral("halvrn7-test"), QStringLiteral("VisionIndexerTest") };
    std::function<QCoro::Task<>()> reindexAll;
    std::function<QCoro::Task<>(QStringList)> reindexIdentifiers;
    std::unique_ptr<VisionIndexer> indexer;
    std::vector<QUuid> finished;
};

} // namespace tessaly::test
