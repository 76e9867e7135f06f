#pragma once

#include "Core/Clock.h"
#include "tessaly/Intents/IntentBridge.h"
#include "tessaly/Intents/ScreenshotAppEntity.h"
#include "tessaly/Intents/SearchQueryResolution.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace tessaly {

class Pasteboard;

// What scripts and launchers ask of the library without its window: the screenshot entities
// (by id, by text, the suggestions), the search, the verification codes, similar screenshots
// and re-indexing. Every request reads the library afresh through the bridge; a missing store
// answers "unavailable", never waits for one.
//
// Main thread; database reads run on the database's threads.
class ScreenshotIntents {
public:
    struct Dependencies {
        IntentBridge *bridge = nullptr;
        // The clipboard codes are copied to; none: nothing is copied.
        Pasteboard *pasteboard = nullptr;
        // The language model's reading of long search requests; unset: the plain parse.
        SearchQueryResolution::Interpret interpret;
        Clock *clock = nullptr; // Clock::system() when null
    };

    static constexpr int64_t entityPageSize = 20;
    static constexpr int64_t codeScanSize = 40;
    static constexpr int64_t similarLimit = 20;
    static constexpr int snippetSize = 5;

    // A list of entities, with the sentence that goes with it (the similar search's count).
    struct Entities {
        bool libraryAvailable = false;
        std::vector<ScreenshotAppEntity> entities;
        QString dialog;
    };
    struct LatestCode {
        bool libraryAvailable = false;
        // Empty when none was found.
        QString code;
        std::optional<ScreenshotAppEntity> entity;
        QString dialog;
    };

    static QString unavailableDialog();

    explicit ScreenshotIntents(Dependencies dependencies);

    // Whether the bridge holds a store now.
    bool isLibraryAvailable() const;

    // Entities of the ids in their order, leaving out ids without a live, non-private row
    // within the confirmed library limit. A database error is thrown.
    QCoro::Task<Entities> entities(std::vector<QUuid> ids);
    // At most 20 live matches of the text, newest first; a failed read: none.
    QCoro::Task<Entities> entitiesMatching(QString text);
    // The first 20 screenshots of the loaded feed page; no database read.
    Entities suggestedEntities() const;
    // Asks the indexer to hand the screenshots (or, with no ids, every recognised one) to the
    // system-search index again. False when no indexer is there.
    QCoro::Task<bool> reindex(std::vector<QUuid> ids);

    // The search of a script: the resolved text and dates, at most 20 live rows, newest first.
    QCoro::Task<Entities> search(QString query);
    // The first code of a live, non-private screenshot's redaction-safe text.
    QCoro::Task<std::optional<QString>> verificationCode(QUuid screenshot);
    // verificationCode(), copied concealed when found; the code copied.
    QCoro::Task<std::optional<QString>> copyCode(QUuid screenshot);
    // The newest of the 40 newest live screenshots that carries a code, copied.
    QCoro::Task<LatestCode> latestCode();
    // At most 20 screenshots that look like the given one, with "Found N similar screenshots.".
    QCoro::Task<Entities> findSimilar(QUuid screenshot);

    // "tessaly://shot/" + the upper-case UUID.
    static QUrl deepLinkURL(const QUuid &screenshot);

private:
    static void track(const char *intent);
    static std::optional<QString> firstCode(const Screenshot &screenshot);

    Dependencies m_deps;
    Clock *m_clock;
};

} // namespace tessaly
