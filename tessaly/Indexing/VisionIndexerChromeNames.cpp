// The chrome-name rule: generated names that describe only window chrome (menu-bar words, a
// terminal, a generic word, a developer tool) are cleared and made again.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Logging.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QRegularExpression>

// Finds stored generated names that say nothing about a screenshot's content and queues those rows
// to be named afresh. A pure, word-based test decides which names count. The pass reads the named
// rows on the database's thread, filters them here, clears the matches through the store and then
// puts name-only items on the stream. Clearing has to come before queueing, because a name-only
// item drops a row that still has a name.
TESSALY_DECLARE_LOGGING_CATEGORY(lcIndex)

namespace tessaly {

namespace {

const QSet<QString> &menuBarWords()
{
    static const QSet<QString> words { QStringLiteral("file"), QStringLiteral("edit"), QStringLiteral("view"),
        QStringLiteral("go"), QStringLiteral("window"), QStringLiteral("help"), QStringLiteral("format"),
        QStringLiteral("shell"), QStringLiteral("audit"), QStringLiteral("fix"), QStringLiteral("insert"),
        QStringLiteral("navigate"), QStringLiteral("tools"), QStringLiteral("selection"), QStringLiteral("find"),
        QStringLiteral("history"), QStringLiteral("bookmarks"), QStringLiteral("develop"), QStringLiteral("profiles") };
    return words;
}

const QSet<QString> &terminalWords()
{
    static const QSet<QString> words { QStringLiteral("term2"), QStringLiteral("term"), QStringLiteral("terminal"),
        QStringLiteral("zsh"), QStringLiteral("bash"), QStringLiteral("sh") };
    return words;
}

const QSet<QString> &genericWords()
{
    static const QSet<QString> words { QStringLiteral("document"), QStringLiteral("screenshot"),
        QStringLiteral("screens"), QStringLiteral("paste"), QStringLiteral("stack") };
    return words;
}

const QSet<QString> &developerToolWords()
{
    static const QSet<QString> words { QStringLiteral("finder"), QStringLiteral("xcode"), QStringLiteral("simulator"),
        QStringLiteral("instruments") };
    return words;
}

} // namespace

// Tests run on the lower-cased name without its date suffix: "File_Edit_notes_12345678_1234.png"
// becomes "file_edit_notes", holds two menu-bar words and matches, while "file_report" holds one
// and does not.
bool VisionIndexer::isChromeOnlyName(const QString &name)
{
    static const QRegularExpression dateSuffix(QStringLiteral("_\\d{8}_\\d{4}\\.png$"));
    const QRegularExpressionMatch match = dateSuffix.match(name);
    const QString stem = (match.hasMatch() ? name.left(match.capturedStart()) : name).toLower();
    if (stem.isEmpty())
        return false;
    const QStringList words = stem.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    qsizetype menuBar = 0;
    for (const QString &word : words)
        menuBar += menuBarWords().contains(word) ? 1 : 0;
    if (menuBar >= 2)
        return true;
    // The size test also guards first() against an empty list. "terminal_log" matches, but
    // "terminal_log_output" has three words and is kept as descriptive.
    if ((words.size() == 1 || words.size() == 2) && terminalWords().contains(words.first()))
        return true;
    // Every word must be generic, so "paste_stack" matches and "paste_recipe" does not. A stem of
    // underscores alone splits into no words, and all_of is true for an empty list, so it matches
    // too.
    if (std::all_of(words.cbegin(), words.cend(), [](const QString &word) { return genericWords().contains(word); }))
        return true;
    return words.size() == 1 && developerToolWords().contains(words.first());
}

// Returns the number of rows queued, 0 when there is nothing to do or naming is unavailable, and
// nullopt when the read failed, so a caller can tell a failure from an empty result.
QCoro::Task<std::optional<int>> VisionIndexer::backfillChromeNames()
{
    QPointer<VisionIndexer> self(this);
    if (!m_deps.naming || !m_deps.naming->isAvailable() || !m_store)
        co_return 0;
    std::vector<Screenshot> named;
    try {
        auto reading = m_deps.database->dbWriter().read([](SqlConnection &db) {
            SqlStatement statement = db.query(QStringLiteral("SELECT ") + ScreenshotRow::selectList()
                + QStringLiteral(" FROM screenshot WHERE generatedName IS NOT NULL"));
            std::vector<Screenshot> rows;
            while (statement.step())
                rows.push_back(ScreenshotRow::decode(statement));
            return rows;
        });
        named = co_await reading;
    } catch (const std::exception &error) {
        if (self)
            qCCritical(lcIndex).noquote()
                << QStringLiteral("backfillChromeNames DB read failed: %1").arg(QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    // The indexer or its store can go away while the read is suspended, so both are checked before
    // members are used again.
    if (!self || !m_store)
        co_return 0;
    std::vector<Screenshot> chrome;
    QSet<QUuid> ids;
    for (Screenshot &row : named) {
        if (row.generatedName && isChromeOnlyName(*row.generatedName)) {
            // The id is taken before the row is moved from on the next line.
            ids.insert(row.id());
            chrome.push_back(std::move(row));
        }
    }
    if (chrome.empty()) {
        qCInfo(lcIndex) << "backfillChromeNames: 0 chrome names found";
        co_return 0;
    }
    qCInfo(lcIndex).noquote() << QStringLiteral("backfillChromeNames: clearing %1 chrome names").arg(chrome.size());
    QCoro::Task<> clearing = m_store->clearGeneratedNames(ids);
    co_await std::move(clearing);
    if (!self)
        co_return 0;
    for (Screenshot &row : chrome) {
        // The copy in memory still holds the old name; it is reset to agree with the store before
        // the work item is made from it.
        row.generatedName.reset();
        Work work = makeWork(row);
        work.nameOnly = true;
        putStream(std::move(work));
    }
    co_return int(chrome.size());
}

} // namespace tessaly
