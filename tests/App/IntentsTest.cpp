// The library's requests for scripts over a real store on a temporary database: the search, the
// verification codes, the entity lookups and their input checks.

#include "StoreIngestFakes.h"

#include "Core/Uuid.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "tessaly/Intents/IntentInput.h"
#include "tessaly/Intents/IntentsCommandLine.h"
#include "tessaly/Intents/ScreenshotIntents.h"

namespace tessaly::test {
namespace {

// Each number gets its own 32-byte digest, since the library refuses a second copy of the same
// picture: n = 12 gives "12" followed by thirty '#'. As '#' is no digit, two numbers never pad to
// the same bytes.
Screenshot withText(int n, const QString &text)
{
    Screenshot s = sampleScreenshot(n);
    s.sha256 = QByteArray::number(n).leftJustified(32, '#');
    s.ocrText = text;
    s.ocrIndexed = true;
    return s;
}

// Works without a lookup because sampleScreenshot gives the same id for the same number on every
// call, so a test can name a row it inserted earlier.
QUuid idOf(int n)
{
    return sampleScreenshot(n).id();
}

// Keeps the order of the entities, so comparing the result checks the sorting as well as the
// membership.
std::vector<QUuid> idsOf(const std::vector<ScreenshotAppEntity> &entities)
{
    std::vector<QUuid> ids;
    for (const ScreenshotAppEntity &e : entities)
        ids.push_back(e.id);
    return ids;
}

// The intents hold plain pointers to the bridge, the pasteboard and the store fixture's clock.
// Members are destroyed in reverse order, so `intents` has to stay declared last to go before what
// it points to.
struct IntentsFixture {
    IntentsFixture()
    {
        // The bridge only borrows the store, which `f` keeps alive. The intents know the bridge by
        // address, so a test that clears this pointer later changes what the next request sees.
        bridge.store = f.store.get();
        intents = std::make_unique<ScreenshotIntents>(
            ScreenshotIntents::Dependencies { &bridge, &pasteboard, {}, &f.clock });
    }
    // Writes the column directly and leaves the row in place. Any non-null time marks the row as
    // trashed, and its own createdAt saves asking a clock.
    void trash(int n)
    {
        // The id is turned into text before the write and captured by value, so the closure
        // carries its own copy.
        f.write([id = uuidText(idOf(n))](SqlConnection &c) {
            c.execute(QStringLiteral("UPDATE screenshot SET trashedAt = createdAt WHERE id = ?"), id);
        });
    }
    void hide(int n)
    {
        f.write([id = uuidText(idOf(n))](SqlConnection &c) {
            c.execute(QStringLiteral("UPDATE screenshot SET isPrivate = 1 WHERE id = ?"), id);
        });
    }

    StoreFixture f;
    IntentBridge bridge;
    FakePasteboard pasteboard;
    std::unique_ptr<ScreenshotIntents> intents;
};

// Odd numbers are invoices and even ones receipts. Of the thirteen invoices, 25 is trashed and 23
// private, which leaves eleven, 21 down to 1. That is below the limit of twenty, so the limit
// itself is tested by the empty query further down.
TEST(Intents, SearchListsLiveMatchesNewestFirstWithinTwenty)
{
    IntentsFixture t;
    for (int n = 1; n <= 25; ++n)
        t.f.insert(withText(
            n, n % 2 ? QStringLiteral("Invoice %1 due").arg(n) : QStringLiteral("receipt %1").arg(n)));
    t.trash(25);
    t.hide(23);
    // The rows spell it "Invoice", so the upper-case query also shows that matching ignores case.
    const auto found = wait(t.intents->search(QStringLiteral("INVOICE")));
    ASSERT_TRUE(found.libraryAvailable);
    std::vector<QUuid> expected;
    for (int n = 21; n >= 1; n -= 2)
        expected.push_back(idOf(n));
    EXPECT_EQ(idsOf(found.entities), expected); // 25 trashed, 23 private
    // Every word has to match, in whatever order: all the live invoices contain "invoice" and
    // "due", but only one contains 21, and its text reads "Invoice 21 due".
    EXPECT_EQ(idsOf(wait(t.intents->search(QStringLiteral("invoice due 21"))).entities),
        std::vector<QUuid> { idOf(21) });
    // An empty query lists the newest 20 live screenshots.
    EXPECT_EQ(wait(t.intents->search(QString())).entities.size(), 20u);
    // Blanks alone count as no query. 23 of the 25 rows are live, so a result of 20 comes from the
    // limit and not from running out of rows.
    EXPECT_EQ(wait(t.intents->entitiesMatching(QStringLiteral("   "))).entities.size(), 20u);

    // Entities by id: input order, without trashed, private or unknown ones.
    const auto byId
        = wait(t.intents->entities({ idOf(3), idOf(25), idOf(23), QUuid::createUuid(), idOf(2) }));
    // Five ids are asked for and two come back: an id that can't be shown shortens the list and
    // does not fail the request.
    EXPECT_EQ(idsOf(byId.entities), (std::vector<QUuid> { idOf(3), idOf(2) }));
    const ScreenshotAppEntity &entity = byId.entities.front();
    EXPECT_TRUE(entity.title.startsWith(QStringLiteral("Computer \u00B7 "))) << entity.title.toStdString();
    EXPECT_EQ(entity.source, QStringLiteral("macos"));
    // The key itself must be absent; a null value stored under it would fail here.
    EXPECT_FALSE(entity.toJson().contains(QStringLiteral("appName")));
    EXPECT_EQ(entity.toJson().value(QStringLiteral("id")).toString(), uuidText(idOf(3)));

    // Without a store every request answers "unavailable" at once.
    t.bridge.store = nullptr;
    EXPECT_FALSE(wait(t.intents->search(QStringLiteral("invoice"))).libraryAvailable);
    const auto latest = wait(t.intents->latestCode());
    EXPECT_FALSE(latest.libraryAvailable);
    EXPECT_EQ(latest.dialog, QStringLiteral("Open Tessaly once, then try again."));
    EXPECT_EQ(
        wait(t.intents->findSimilar(idOf(1))).dialog, QStringLiteral("Open Tessaly once, then try again."));
}

// Ten newer rows without a code (32 to 41) come before row 31, so the scan has to go on past the
// newest screenshot to find it.
TEST(Intents, LatestCodeIsTheNewestOfFortyThatCarriesOneAndIsCopiedConcealed)
{
    IntentsFixture t;
    // Oldest first: 41 rows; the 11th newest (n = 31) holds the code.
    for (int n = 1; n <= 41; ++n)
        t.f.insert(withText(n,
            n == 31 ? QStringLiteral("Your verification code is 482913")
                    : QStringLiteral("nothing here %1").arg(n)));
    const auto latest = wait(t.intents->latestCode());
    EXPECT_EQ(latest.code, QStringLiteral("482913"));
    EXPECT_EQ(latest.dialog, QStringLiteral("Copied your latest code: 482913"));
    ASSERT_TRUE(latest.entity);
    EXPECT_EQ(latest.entity->id, idOf(31));
    ASSERT_TRUE(t.pasteboard.current);
    EXPECT_EQ(t.pasteboard.current->text(), QStringLiteral("482913"));
    // Clipboard managers that honour this KDE hint keep the code out of their history.
    EXPECT_EQ(t.pasteboard.current->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    // Private or trashed: never scanned, never copied by id either.
    t.hide(31);
    // Drops the copy made by the first request, so that the last check of this test proves none of
    // the three requests in between wrote to the pasteboard.
    t.pasteboard.current.reset();
    EXPECT_TRUE(wait(t.intents->latestCode()).code.isEmpty());
    EXPECT_FALSE(wait(t.intents->copyCode(idOf(31))));
    EXPECT_FALSE(wait(t.intents->verificationCode(idOf(31))));
    EXPECT_FALSE(t.pasteboard.current);
}

// Rows 2 to 41 are exactly forty newer screenshots, so the code in row 1 lies one past the scanned
// range. One row fewer would bring it back in.
TEST(Intents, ACodeOnlyInTheFortyFirstNewestIsNotFound)
{
    IntentsFixture t;
    for (int n = 1; n <= 41; ++n)
        t.f.insert(withText(n,
            n == 1 ? QStringLiteral("Your verification code is 482913") : QStringLiteral("plain %1").arg(n)));
    const auto latest = wait(t.intents->latestCode());
    // Finding no code is a different outcome from having no library: the library counts as
    // available, the code is empty and the dialog has its own sentence.
    EXPECT_TRUE(latest.libraryAvailable);
    EXPECT_TRUE(latest.code.isEmpty());
    EXPECT_EQ(latest.dialog, QStringLiteral("No verification code found in your recent screenshots."));
    EXPECT_FALSE(t.pasteboard.current);
    // Asked by id it is there.
    EXPECT_EQ(wait(t.intents->verificationCode(idOf(1))), std::optional<QString>(QStringLiteral("482913")));
}

TEST(Intents, SearchRequestsAreResolvedFromThePlainParseOrAGroundedReading)
{
    EXPECT_EQ(SearchQueryResolution::tokenize(QStringLiteral("Boarding-pass, 2FA!")),
        (QStringList { QStringLiteral("boarding"), QStringLiteral("pass"), QStringLiteral("2fa") }));
    // The surviving term keeps the reading's spelling, "invoices", and not the typed "invoice".
    EXPECT_EQ(
        SearchQueryResolution::groundedTerms(QStringLiteral("invoices flight"), QStringLiteral("my invoice")),
        QStringLiteral("invoices")); // "invo" shared, "flight" not typed
    EXPECT_EQ(SearchQueryResolution::groundedTerms(QStringLiteral("inv"), QStringLiteral("invoice")),
        QStringLiteral(""));
    // A fixed time keeps relative phrases such as "yesterday" on the same date whenever the test
    // runs.
    const QDateTime now(QDate(2026, 3, 4), QTime(12, 0), QTimeZone::utc());
    int asked = 0;
    const auto reading = [&asked](std::optional<SemanticQuery> answer) {
        return [&asked, answer](QString) -> QCoro::Task<std::optional<SemanticQuery>> {
            ++asked;
            co_return answer;
        };
    };
    // Two tokens: the model is not asked.
    EXPECT_EQ(wait(SearchQueryResolution::resolve(QStringLiteral("boarding pass"), now, {},
                       reading(SemanticQuery { QStringLiteral("x"), std::nullopt })))
                  .text,
        QStringLiteral("boarding pass"));
    EXPECT_EQ(asked, 0);
    // Ungrounded terms are dropped in favour of the plain parse.
    EXPECT_EQ(wait(SearchQueryResolution::resolve(QStringLiteral("my flight booking"), now, {},
                       reading(SemanticQuery { QStringLiteral("hotel"), std::nullopt })))
                  .text,
        QStringLiteral("my flight booking"));
    // No free text and no grounded terms: the model's date phrase alone is parsed.
    const ParsedSearch dated = wait(SearchQueryResolution::resolve(QStringLiteral("last 3 days"), now, {},
        reading(SemanticQuery { QStringLiteral("zzz"), QStringLiteral("yesterday") })));
    // The two requests of three words, "my flight booking" and "last 3 days", asked once each; the
    // two-word one before them added nothing.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(dated.text.isEmpty());
    ASSERT_TRUE(dated.dateRange);
    // Yesterday, seen from noon on 4 March, starts at midnight on 3 March: the time of day in
    // `now` does not carry over.
    EXPECT_EQ(dated.dateRange->start, QDateTime(QDate(2026, 3, 3), QTime(0, 0), QTimeZone::utc()));
}

TEST(Intents, CommandLineRefusesBadInputWithUsageStatus)
{
    // The lower-case letters matter: they make toUpper() below a real change of spelling and let
    // the link check show that the id is normalised.
    const QString id = QStringLiteral("0f6c2e1a-1111-4222-8333-944445555666");
    struct Case {
        const char *name;
        QStringList arguments;
        bool valid;
    };
    // Many rows pair a rule with its near miss: the over-long query exceeds the limit by one
    // character, two ids suit `screenshots` but not `open`, and --json goes with `copy-code` but
    // not with `capture`. The braced id is listed because QUuid itself would read it.
    const std::vector<Case> cases {
        { "search", { QStringLiteral("search"), QStringLiteral("invoice"), QStringLiteral("march") }, true },
        { "unknown verb", { QStringLiteral("frobnicate") }, false },
        { "control character", { QStringLiteral("search"), QStringLiteral("inv\x01oice") }, false },
        { "line break", { QStringLiteral("search"), QStringLiteral("a\nb") }, false },
        { "over-long", { QStringLiteral("search"), QString(IntentInput::maxQueryLength + 1, u'a') }, false },
        { "bad uuid", { QStringLiteral("similar"), QStringLiteral("not-a-uuid") }, false },
        { "braced uuid", { QStringLiteral("code"), u'{' + id + u'}' }, false },
        { "uuid", { QStringLiteral("copy-code"), id.toUpper(), QStringLiteral("--json") }, true },
        { "two uuids", { QStringLiteral("open"), id, id }, false },
        { "latest-code with argument", { QStringLiteral("latest-code"), QStringLiteral("x") }, false },
        { "screenshots without ids", { QStringLiteral("screenshots") }, false },
        { "screenshots ids", { QStringLiteral("screenshots"), id, id }, true },
        { "matching", { QStringLiteral("screenshots"), QStringLiteral("--matching"), QStringLiteral("100%") },
            true },
        { "suggested", { QStringLiteral("screenshots"), QStringLiteral("--suggested") }, true },
        { "reindex all", { QStringLiteral("reindex") }, true },
        { "reindex bad", { QStringLiteral("reindex"), QStringLiteral("x") }, false },
        { "capture full", { QStringLiteral("capture"), QStringLiteral("full") }, true },
        { "capture interactive", { QStringLiteral("capture"), QStringLiteral("interactive") }, true },
        { "capture without mode", { QStringLiteral("capture") }, false },
        { "capture unknown mode", { QStringLiteral("capture"), QStringLiteral("scrolling") }, false },
        { "capture two modes", { QStringLiteral("capture"), QStringLiteral("full"), QStringLiteral("window") },
            false },
        { "capture as JSON", { QStringLiteral("capture"), QStringLiteral("region"), QStringLiteral("--json") }, false },
        { "panel", { QStringLiteral("panel") }, true },
        { "panel with argument", { QStringLiteral("panel"), QStringLiteral("show") }, false },
    };
    for (const Case &c : cases) {
        // Claiming the arguments and accepting them are separate steps. Even "frobnicate" must be
        // claimed as a verb here, so that parse can refuse it as bad usage.
        EXPECT_TRUE(IntentsCommandLine::wantsVerb(c.arguments)) << c.name;
        const auto parsed = IntentsCommandLine::parse(c.arguments);
        // parse returns a variant, and holding a Command is what counts as accepted; the name
        // tells which row failed.
        EXPECT_EQ(std::holds_alternative<IntentsCommandLine::Command>(parsed), c.valid) << c.name;
    }
    // Links, options and files stay the tray application's.
    EXPECT_FALSE(IntentsCommandLine::wantsVerb({ QStringLiteral("tessaly://shot/") + id }));
    EXPECT_FALSE(IntentsCommandLine::wantsVerb({ QStringLiteral("--relaunch") }));
    EXPECT_FALSE(IntentsCommandLine::wantsVerb({ QStringLiteral("/tmp/x.png") }));
    // A file name, even of no file here, goes to the running copy's import, which reports it.
    EXPECT_FALSE(IntentsCommandLine::wantsVerb({ QStringLiteral("missing.png") }));
    // Without arguments there is no verb, so a plain start of the program is not taken for a
    // script's request.
    EXPECT_FALSE(IntentsCommandLine::wantsVerb({}));
    // std::get throws if parse refused the input, so the test fails here before a link is built.
    const auto open
        = std::get<IntentsCommandLine::Command>(IntentsCommandLine::parse({ QStringLiteral("open"), id }));
    // The id went in as lower case and comes out as upper case in the link.
    EXPECT_EQ(
        IntentsCommandLine::openLink(open).toString(), QStringLiteral("tessaly://shot/") + id.toUpper());
    // A null id still gives a complete link, not an empty URL.
    EXPECT_EQ(ScreenshotIntents::deepLinkURL(QUuid()).toString(),
        QStringLiteral("tessaly://shot/00000000-0000-0000-0000-000000000000"));
}

} // namespace
} // namespace tessaly::test
