/*
 * Runs the operations of SmartTextService (file names, content tags, group names and summaries)
 * against a fake model with queued answers. The tests check what reaches the model as well as what
 * comes back: the fake records its sessions and requests, so prompts, options and images can be
 * read afterwards. The fixture's environment ties model, gate, clock, availability cache and
 * thermal monitor together, and the manual clock moves time without waiting. Further tests cover
 * redaction, prewarming, streaming and cancellation.
 */
#include "tests/support/TaskWait.h"

#include "Core/ManualClock.h"
#include "Intelligence/SmartTextService.h"
#include "Platform/LanguageModel/FakeLanguageModel.h"
#include "Platform/LanguageModel/UnavailableLanguageModel.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "VisionTypes/UnicodeText.h"

#include <QBuffer>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

namespace STS = SmartTextService;
using Kind = LanguageModelError::Kind;
using Step = FakeLanguageModel::Step;

// The two points are opposite corners of the area to hide, as fractions of the image measured from
// the top left.
Stroke redactStroke(double x0, double y0, double x1, double y1)
{
    return Stroke(QUuid::createUuid(), { StrokePoint { x0, y0, 0 }, StrokePoint { x1, y1, 0 } },
        CodableColor {}, 3.0, Stroke::Tool::redact);
}

// Two lines; a redaction over the lower one (bottom-left boxes, top-left strokes).
Screenshot screenshotWithSecretLine(bool redacted)
{
    Screenshot s(QUuid::createUuid());
    s.createdAt = QDateTime(QDate(2024, 3, 5), QTime(9, 30), Qt::UTC);
    s.width = 800;
    s.height = 600;
    s.deviceMetadata = DeviceMetadata(QString(), QString(), std::nullopt, QStringLiteral("Firefox"));
    s.ocrText = QStringLiteral("Invoice 2024\nIBAN SECRET-4711");
    // The lower line's box spans 0.2 to 0.3 from the bottom, which is 0.7 to 0.8 from the top. The
    // stroke covers 0.65 to 0.75 from the top and so overlaps it. The upper line lies at 0.1 to
    // 0.2 from the top, well clear of the stroke.
    s.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("Invoice 2024"), Rect { 0.1, 0.8, 0.5, 0.1 }, 1),
        OCRLine(QStringLiteral("IBAN SECRET-4711"), Rect { 0.1, 0.2, 0.5, 0.1 }, 1) };
    // Tags derive from the whole image, so "invoice" lets a test see whether tags of a redacted
    // screenshot leak into a prompt.
    s.tags = std::vector<QString> { QStringLiteral("document"), QStringLiteral("invoice") };
    if (redacted)
        s.annotations = std::vector<Stroke> { redactStroke(0.05, 0.65, 0.7, 0.75) };
    return s;
}

// Encodes a real 4 by 4 image, since the bytes are decoded again on the way to the model and the
// size is checked there.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Declaration order matters: the gate is built from the clock, the monitor from the thermal
// source, and the environment keeps pointers to the members above it. Destruction runs in reverse,
// so the environment goes before what it points to.
class SmartTextOperationsTest : public ::testing::Test {
protected:
    ManualClock clock;
    FakeLanguageModel model;
    LanguageModelGate gate { clock };
    IntelligenceCapabilities::AvailabilityCache cache;
    std::shared_ptr<FakeThermalStateSource> thermal = std::make_shared<FakeThermalStateSource>();
    ThermalMonitor thermalMonitor { thermal };
    SmartTextEnvironment environment { &model, &gate, &clock, &cache, &thermalMonitor };

    // Converted to int so that comparisons with plain literals do not mix signed and unsigned.
    int sessionsMade() const { return int(model.sessions().size()); }
    // Needs at least one session, and the newest one must already hold a request; calling back()
    // on an empty container is undefined. It returns a copy, so later calls on the model do not
    // change it.
    LanguageModelRequest lastRequest() const { return model.sessions().back().requests.back(); }

    // Material that passes the content check. The 7 is the length of "Receipt", and the default
    // text is 37 characters long; the log test relies on both.
    SummaryMaterial material(const QString &text = QStringLiteral("- All text on the screenshot:\nReceipt"))
    {
        SummaryMaterial context;
        context.hasSummarizableContent = true;
        context.promptMaterial = text;
        context.ocrCharacters = 7;
        return context;
    }
};

TEST_F(SmartTextOperationsTest, fixedPromptTextsHaveTheirExactLengths)
{
    // Pins the exact wording, so adding or dropping a single character in a prompt fails here. The
    // count is in graphemes, what a reader sees as characters, not in UTF-16 units.
    EXPECT_EQ(unicode::graphemeCount(STS::filenamePromptPrefix), 1056);
    EXPECT_TRUE(STS::filenamePromptPrefix.endsWith(QStringLiteral("underscores.\n\nContent:\n")));
    EXPECT_EQ(unicode::graphemeCount(STS::summaryInstructions), 645);
    const QString head = QStringLiteral("You are titling a STACK of 7");
    // The head is plain ASCII, so its size equals its grapheme count and can be subtracted. The
    // 520 then covers the text after the member count.
    EXPECT_EQ(unicode::graphemeCount(STS::groupNamePrompt(7, QString())) - head.size(), 520);
    EXPECT_TRUE(STS::groupNamePrompt(7, QStringLiteral("X")).startsWith(head + QStringLiteral(" screenshots")));
}

TEST_F(SmartTextOperationsTest, unavailableModelEndsEveryOperationSilentlyAndAsksAtMostOnceAMinute)
{
    model.setAvailability(LanguageModelAvailability::unavailable(LanguageModelAvailability::Reason::modelNotReady));
    FilenameRequest name;
    name.ocrText = QStringLiteral("Receipt");

    // A model that is not ready may become so later, which makes this retryable, unlike the case
    // without any model in the next test.
    EXPECT_EQ(test::wait(STS::generateFilename(environment, name)), FilenameGenerationOutcome::retryable());
    EXPECT_FALSE(test::wait(STS::generateContentTags(environment, QStringLiteral("text"), false)));
    EXPECT_FALSE(test::wait(STS::summarize(environment, material(), std::nullopt, std::nullopt)));
    EXPECT_FALSE(test::wait(STS::generateGroupName(environment, { screenshotWithSecretLine(false) })));
    SmartSummaryStream stream = test::wait(STS::streamSummary(environment, material(), std::nullopt, std::nullopt));
    // Even without a model the caller gets a finished update list, so a reader waiting for the end
    // of the stream does not hang.
    EXPECT_TRUE(stream.updates->isFinished());
    EXPECT_FALSE(test::wait(stream.result));
    test::wait(STS::prewarmSummary(environment, false));

    EXPECT_EQ(sessionsMade(), 0);
    // The first operation asks the model, and the ones after it are answered from the shared cache
    // as the clock stands still.
    EXPECT_EQ(model.availabilityQueries(), 1);
    // One second past the minute, so the cached answer has expired and the next operation asks
    // again.
    clock.advance(61s);
    EXPECT_FALSE(test::wait(STS::generateContentTags(environment, QStringLiteral("text"), false)));
    EXPECT_EQ(model.availabilityQueries(), 2);
}

// The default on this platform: no model at all. Nothing is asked, and file names answer
// permanent so that no caller queues retries that cannot succeed.
TEST_F(SmartTextOperationsTest, withoutAnyModelEveryOperationEndsAtOnceAndNamingIsNotRetried)
{
    UnavailableLanguageModel none;
    // Shares the fixture's gate, so the last check can see whether prewarming left a session
    // there. The thermal monitor is optional and absent here.
    SmartTextEnvironment unconfigured { &none, &gate, &clock, &cache, nullptr };
    FilenameRequest name;
    name.ocrText = QStringLiteral("Receipt");

    EXPECT_FALSE(STS::isAvailable(unconfigured));
    EXPECT_EQ(test::wait(STS::generateFilename(unconfigured, name)), FilenameGenerationOutcome::permanent());
    EXPECT_FALSE(test::wait(STS::generateContentTags(unconfigured, QStringLiteral("text"), true)));
    EXPECT_FALSE(test::wait(STS::summarize(unconfigured, material(), std::nullopt, std::nullopt)));
    EXPECT_FALSE(test::wait(STS::generateGroupName(unconfigured, { screenshotWithSecretLine(false) })));
    test::wait(STS::prewarmSummary(unconfigured, true));
    EXPECT_FALSE(test::wait(gate.hasPrewarmedSession()));
}

TEST_F(SmartTextOperationsTest, contentTagsSendTheFirst600CharactersAndNormalizeTheTopics)
{
    // Blank text ends before a session is opened.
    EXPECT_FALSE(test::wait(STS::generateContentTags(environment, QStringLiteral(" \n\t "), true)));
    EXPECT_EQ(sessionsMade(), 0);

    // Topics are trimmed and lower-cased before duplicates and empty ones go, so " Finance " and
    // "finance" end up as one entry.
    model.enqueue(Step::content(QJsonObject { { "topics",
        QJsonArray { QStringLiteral(" Finance "), QStringLiteral("finance"), QString(), QStringLiteral("Receipts") } } }));
    // Trimming has to come before the cut. The other way round, the two leading spaces would use
    // up part of the 600 characters and only 598 letters would be sent.
    const QString text = QStringLiteral("  ") + QString(2000, QLatin1Char('a')) + QStringLiteral("  ");
    const auto topics = test::wait(STS::generateContentTags(environment, text, true));
    EXPECT_EQ(topics, (std::vector<QString> { QStringLiteral("finance"), QStringLiteral("receipts") }));
    EXPECT_EQ(lastRequest().prompt, QString(600, QLatin1Char('a')));
    EXPECT_EQ(model.sessions().back().options.useCase, LanguageModelUseCase::contentTagging);
    EXPECT_FALSE(model.sessions().back().options.instructions);
    EXPECT_EQ(lastRequest().schema.maximumCount, 5);

    // When cleaning leaves no topic, the answer is no result rather than an empty list.
    model.enqueue(Step::content(QJsonObject { { "topics", QJsonArray { QStringLiteral(" ") } } }));
    EXPECT_FALSE(test::wait(STS::generateContentTags(environment, QStringLiteral("x"), false)));
    model.enqueue(Step::failure(FakeLanguageModel::error(Kind::guardrailViolation)));
    EXPECT_FALSE(test::wait(STS::generateContentTags(environment, QStringLiteral("x"), false)));
}

TEST_F(SmartTextOperationsTest, fileNameOutcomesFollowTheSlugRuleAndTheErrorKinds)
{
    struct Case {
        Step answer;
        FilenameGenerationOutcome expected;
    };
    // "Bank Statement!" becomes bank_statement, while an answer made only of digits and
    // underscores is refused, as is a number in place of a string. Errors that may pass, such as a
    // rate limit or missing assets, are retryable, and so is a cancellation. A guardrail
    // violation, an overfull context or a general failure is permanent.
    const std::vector<Case> cases {
        { Step::text("slug", "Bank Statement!"), FilenameGenerationOutcome::makeSlug("bank_statement") },
        { Step::text("slug", "  receipt  "), FilenameGenerationOutcome::makeSlug("receipt") },
        { Step::text("slug", "42"), FilenameGenerationOutcome::permanent() },
        { Step::text("slug", "2024_01_05"), FilenameGenerationOutcome::permanent() },
        { Step::content(QJsonObject { { "slug", 42 } }), FilenameGenerationOutcome::permanent() },
        { Step::failure(FakeLanguageModel::error(Kind::concurrentRequests)), FilenameGenerationOutcome::retryable() },
        { Step::failure(FakeLanguageModel::error(Kind::rateLimited)), FilenameGenerationOutcome::retryable() },
        { Step::failure(FakeLanguageModel::error(Kind::assetsUnavailable)), FilenameGenerationOutcome::retryable() },
        { Step::failure(FakeLanguageModel::error(Kind::guardrailViolation)), FilenameGenerationOutcome::permanent() },
        { Step::failure(FakeLanguageModel::error(Kind::exceededContextWindowSize)), FilenameGenerationOutcome::permanent() },
        { Step::failure(FakeLanguageModel::error(Kind::failed)), FilenameGenerationOutcome::permanent() },
        { Step::cancellation(), FilenameGenerationOutcome::retryable() },
    };
    FilenameRequest request;
    request.ocrText = QStringLiteral("Statement of account");
    request.tags = { QStringLiteral("document") };
    for (const Case &c : cases) {
        model.enqueue(c.answer);
        // The message shows the last slug in the queued step, or "error" for a step without
        // snapshots, so the failing row can be told apart.
        EXPECT_EQ(test::wait(STS::generateFilename(environment, request)), c.expected)
            << (c.answer.snapshots.empty() ? "error" : c.answer.snapshots.back().value("slug").toString().toStdString());
    }
    // The last step was a cancellation, yet its request was recorded with the full prompt. Tags
    // get a label here because they follow other text.
    EXPECT_EQ(lastRequest().prompt, STS::filenamePromptPrefix + QStringLiteral("Statement of account\nTags: document"));
    EXPECT_FALSE(model.sessions().back().options.instructions);
}

TEST_F(SmartTextOperationsTest, fileNameAdmissionAndMaterial)
{
    // No text, tags or image is set, and asking again would not change that, so the outcome is
    // permanent.
    FilenameRequest request;
    // Nothing to describe: no request at all.
    EXPECT_EQ(test::wait(STS::generateFilename(environment, request)), FilenameGenerationOutcome::permanent());
    EXPECT_EQ(sessionsMade(), 0);

    // A warm machine holds back a late retry but not a first attempt.
    thermal->setStateSilently(ThermalState::fair);
    request.ocrText = QStringLiteral("Receipt");
    request.reason = FilenameRetryReason::lateRetry;
    // The late retry is turned away before a session is opened, and as retryable, so the caller
    // may try again once the machine has cooled.
    EXPECT_EQ(test::wait(STS::generateFilename(environment, request)), FilenameGenerationOutcome::retryable());
    EXPECT_EQ(sessionsMade(), 0);
    request.reason = FilenameRetryReason::immediate;
    model.enqueue(Step::text("slug", "receipt"));
    EXPECT_EQ(test::wait(STS::generateFilename(environment, request)), FilenameGenerationOutcome::makeSlug("receipt"));

    // Tags alone carry no label; each fact only when present; text cut to 400 characters.
    FilenameRequest tagsOnly;
    tagsOnly.tags = { QStringLiteral("a"), QStringLiteral("b") };
    EXPECT_EQ(STS::filenameFacts(tagsOnly), QStringLiteral("a, b"));
    FilenameRequest full;
    full.platform = QStringLiteral("Linux");
    full.appName = QString();
    full.pixelWidth = 10;
    full.pixelHeight = 20;
    // Only the first three payloads are used, each cut to 200 characters, so "d" is missing from
    // the expected facts.
    full.barcodePayloads = { QString(250, QLatin1Char('q')), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") };
    full.ocrText = QString(500, QLatin1Char('t'));
    EXPECT_EQ(STS::filenameFacts(full),
        QStringLiteral("Platform: Linux\nSize: 10x20\nBarcode: ") + QString(200, QLatin1Char('q'))
            + QStringLiteral(" | b | c\n") + QString(400, QLatin1Char('t')));
}

TEST_F(SmartTextOperationsTest, groupNamesDescribeUpToTwentyMembersAndCleanTheAnswer)
{
    std::vector<Screenshot> members;
    // More members than the limit of 20, and the text of each is padded to show that it is
    // trimmed.
    for (int i = 0; i < 25; ++i) {
        Screenshot s(QUuid::createUuid());
        s.ocrText = QStringLiteral("  page %1  ").arg(i + 1);
        members.push_back(s);
    }
    members[1].ocrText.reset(); // no part at all: left out, its number skipped
    model.enqueue(Step::text("enumeration", "```\nbank statement & recipe\n```"));

    EXPECT_EQ(test::wait(STS::generateGroupName(environment, members)), QStringLiteral("bank statement & recipe"));
    const QString prompt = lastRequest().prompt;
    // The heading gives the real size of the stack, although only the first 20 members are
    // described.
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("You are titling a STACK of 25 screenshots")));
    // Numbers follow the position in the stack, so leaving out member 2 does not turn member 3
    // into 2.
    EXPECT_TRUE(prompt.contains(QStringLiteral("batch:\nScreenshot 1: page 1\nScreenshot 3: page 3\n")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Screenshot 20: page 20")));
    EXPECT_FALSE(lastRequest().image);

    Screenshot tagsOnly(QUuid::createUuid());
    tagsOnly.ocrText = QStringLiteral(" \n ");
    tagsOnly.tags = std::vector<QString> { "a", "b", "c", "d", "e", "f" };
    // Blank text counts as no text, and only five of the six tags are used. The index starts at 0
    // and the label at 1.
    EXPECT_EQ(STS::groupMemberLine(0, tagsOnly), QStringLiteral("Screenshot 1: Tags: a, b, c, d, e"));
    EXPECT_FALSE(test::wait(STS::generateGroupName(environment, {})));
}

// Nothing under a redaction and nothing of a private screenshot reaches the model.
TEST_F(SmartTextOperationsTest, modelInputsComeFromTheRedactionSafeSnapshot)
{
    // The three members take the numbers 1, 2 and 3 in this order: redacted, private, and one
    // without either.
    Screenshot redacted = screenshotWithSecretLine(true);
    Screenshot hidden = screenshotWithSecretLine(false);
    hidden.isPrivate = true;
    hidden.ocrText = QStringLiteral("private diary");
    Screenshot clean = screenshotWithSecretLine(false);
    clean.ocrText = QStringLiteral("Weather");
    clean.tags = std::vector<QString> { QStringLiteral("forecast") };

    model.enqueue(Step::text("enumeration", "invoice & weather"));
    ASSERT_TRUE(test::wait(STS::generateGroupName(environment, { redacted, hidden, clean })));
    const QString prompt = lastRequest().prompt;
    // The line under the stroke is gone, and the tags are dropped completely rather than filtered,
    // since they could describe the hidden part.
    EXPECT_TRUE(prompt.contains(QStringLiteral("Screenshot 1: App: Firefox — Invoice 2024\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Screenshot 3: App: Firefox — Weather — Tags: forecast")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("SECRET")));
    // The search is case-sensitive: "Invoice 2024" may appear in the prompt, so the lower-case
    // word could only have come from the tags.
    EXPECT_FALSE(prompt.contains(QStringLiteral("invoice"))); // the redacted image's tags
    EXPECT_FALSE(prompt.contains(QStringLiteral("diary")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("Screenshot 2")));

    // A private stack has nothing to tell: no request at all.
    const int before = sessionsMade();
    EXPECT_FALSE(test::wait(STS::generateGroupName(environment, { hidden })));
    EXPECT_EQ(sessionsMade(), before);

    // File names: text and tags from the snapshot, the image only as the snapshot flattened it.
    EXPECT_FALSE(FilenameRequest::fromSnapshot(hidden, RedactionSafeScreenshotSnapshot(hidden), {}, {}));
    const auto snapshot = RedactionSafeScreenshotSnapshot::withImage(redacted, pngBytes());
    ASSERT_TRUE(snapshot);
    const auto request = FilenameRequest::fromSnapshot(redacted, *snapshot, {}, {});
    ASSERT_TRUE(request);
    // The text comes from the snapshot and has lost the covered line, although the screenshot
    // passed next to it still holds that line in full.
    EXPECT_EQ(request->ocrText, QStringLiteral("Invoice 2024"));
    EXPECT_TRUE(request->tags.empty());
    ASSERT_TRUE(request->image);
    EXPECT_EQ(request->appName, QStringLiteral("Firefox"));
    // An image is sent only to a model that accepts images, so this has to be set for the checks
    // on the image below.
    model.setAcceptsImages(true);
    model.enqueue(Step::text("slug", "invoice"));
    EXPECT_EQ(test::wait(STS::generateFilename(environment, *request)), FilenameGenerationOutcome::makeSlug("invoice"));
    EXPECT_FALSE(lastRequest().prompt.contains(QStringLiteral("SECRET")));
    ASSERT_TRUE(lastRequest().image);
    // The size matches the picture from pngBytes, which shows that the image was decoded and sent
    // without scaling.
    EXPECT_EQ(lastRequest().image->size(), QSize(4, 4));
}

TEST_F(SmartTextOperationsTest, summariesBuildTheirPromptAndInstructionsAndCleanTheAnswer)
{
    SummaryMaterial empty;
    // Without summarisable content and without an image there is nothing to send, so no session is
    // opened.
    EXPECT_FALSE(test::wait(STS::summarize(environment, empty, std::nullopt, std::nullopt)));
    EXPECT_EQ(sessionsMade(), 0);

    // An image is sent only to a model that reads images; the header follows what is sent.
    model.enqueue(Step::text("summary", "```json\n{\"summary\": \"A receipt.\"}\n```"));
    // The image lets the empty material through the content check. The model cannot read images,
    // so none is sent and the header does not speak of one. The fenced JSON answer is reduced to
    // the bare summary.
    EXPECT_EQ(test::wait(STS::summarize(environment, empty, QImage(2, 2, QImage::Format_RGB32), QString())),
        QStringLiteral("A receipt."));
    EXPECT_EQ(lastRequest().prompt, QStringLiteral("What this device read off the screenshot:\n\n\nSummarize this screenshot."));
    EXPECT_FALSE(lastRequest().image);
    EXPECT_EQ(model.sessions().back().options.instructions, STS::summaryInstructions);

    model.setAcceptsImages(true);
    model.enqueue(Step::text("summary", "A receipt from a bakery."));
    // A previous summary adds its own block to the prompt and extends the instructions with the
    // refine text.
    EXPECT_EQ(test::wait(STS::summarize(environment, material(), QImage(2, 2, QImage::Format_RGB32), QStringLiteral("Old."))),
        QStringLiteral("A receipt from a bakery."));
    EXPECT_EQ(lastRequest().prompt,
        QStringLiteral("Screenshot, and what this device read off it:\n- All text on the screenshot:\nReceipt"
                       "\n\nPrevious summary of this screenshot:\nOld.\n\nSummarize this screenshot."));
    EXPECT_TRUE(lastRequest().image);
    EXPECT_EQ(model.sessions().back().options.instructions, STS::summaryInstructions + STS::refineInstruction);

    // A blank answer counts as no summary.
    model.enqueue(Step::text("summary", "   "));
    EXPECT_FALSE(test::wait(STS::summarize(environment, material(), std::nullopt, std::nullopt)));
    EXPECT_FALSE(test::wait(gate.isBusy()));

    SummaryMaterial logged = material();
    logged.sequence = ScreenshotSequencePosition { 2, 3, false };
    // The log line holds counts and flags, not the text itself: facts=37 is the length of the
    // prompt material, and sequence=2/3 the position within the sequence.
    EXPECT_EQ(STS::summaryLogDescription(logged, true),
        QStringLiteral("ocr=7 lines=0 tags=0 barcodes=0 data=0 sequence=2/3 facts=37 image=true"));
}

TEST_F(SmartTextOperationsTest, prewarmedSummarySessionServesTheNextSummaryWithinFiveSeconds)
{
    // Prewarming opens a session without sending a request. The summary below has to use that one,
    // so the session count stays at 1.
    test::wait(STS::prewarmSummary(environment, false));
    ASSERT_EQ(sessionsMade(), 1);
    clock.advance(4s);
    model.enqueue(Step::text("summary", "A receipt."));
    EXPECT_TRUE(test::wait(STS::summarize(environment, material(), std::nullopt, std::nullopt)));
    EXPECT_EQ(sessionsMade(), 1);
    EXPECT_EQ(model.sessions().front().requests.size(), 1u);
}

TEST_F(SmartTextOperationsTest, streamedSummaryDeliversPartialsAndACleanedResult)
{
    // Snapshots are cumulative: each holds the whole text so far. The first has no summary and
    // gives no update. Updates carry the raw text, code fence included, and only the final result
    // is cleaned.
    model.enqueue(Step::stream({ QJsonObject {}, QJsonObject { { "summary", "```\nA rec" } },
        QJsonObject { { "summary", "```\nA receipt.\n```" } } }));
    SmartSummaryStream stream = test::wait(STS::streamSummary(environment, material(), std::nullopt, std::nullopt));
    EXPECT_EQ(test::wait(stream.result), QStringLiteral("A receipt."));
    EXPECT_TRUE(stream.updates->isFinished());
    EXPECT_EQ(stream.updates->texts(), (QStringList { "```\nA rec", "```\nA receipt.\n```" }));

    // A failure after some partials keeps them delivered and gives no result.
    model.enqueue(Step::stream({ QJsonObject { { "summary", "A" } } }, FakeLanguageModel::error(Kind::failed)));
    stream = test::wait(STS::streamSummary(environment, material(), std::nullopt, std::nullopt));
    // The partial text was never completed, so it is not passed off as a summary.
    EXPECT_FALSE(test::wait(stream.result));
    EXPECT_EQ(stream.updates->texts(), QStringList { "A" });
    EXPECT_TRUE(stream.updates->isFinished());

    // Cancelled before the first snapshot: empty, finished, nothing, and the gate is free.
    model.enqueue(Step::stream({ QJsonObject { { "summary", "A" } } }));
    stream = test::wait(STS::streamSummary(environment, material(), std::nullopt, std::nullopt));
    // Cancelled before anything waits on the result, so the queued snapshot is not delivered.
    stream.cancel();
    EXPECT_FALSE(test::wait(stream.result));
    EXPECT_TRUE(stream.updates->texts().isEmpty());
    EXPECT_TRUE(stream.updates->isFinished());
    // A cancelled stream has to hand back the gate, or the operations after it would find it busy.
    EXPECT_FALSE(test::wait(gate.isBusy()));
}

} // namespace
} // namespace tessaly
