// What the file store settles at open: in-place updates that a crash interrupted, and files
// that a crash left behind without a row.

#include "Core/AtomicFile.h"
#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Core/PrivateFolder.h"
#include "Core/PathComponent.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/LibraryFileIdentity.h"
#include "tessaly/FileStore/OwnedFolder.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace tessaly {

namespace {

// Brings the library's folders back in line with its database at open and keeps the journals that
// make this possible. A journal is written before a row's commit and names the staged files that
// go with it; after a crash, tidyAfterOpen compares the digests in the journal with the row and
// has applyStagedFiles finish or drop the renames. Only then are the names used by rows collected,
// and files outside that set are deleted if the folder and the database carry the same identity,
// or moved aside if they do not. The identity is renewed last, and only when no file failed to
// move. File work runs in detached tasks, while the coroutines wait for the database.
const QLoggingCategory &lc()
{
    return FileStore::logger();
}

// Journal names begin with a dot but never contain ".tmp-", so isStagedName refuses them and no
// journal can name another journal as its staged file.
const QString journalPrefix = QStringLiteral(".replace-");
const QString journalSuffix = QStringLiteral(".journal");

// A staged name is always a hidden temporary sibling: a journal can never make the recovery
// remove or move anything else.
bool isStagedName(const QString &name)
{
    // All three tests are needed: the first keeps the name inside its folder, and the other two
    // tell a temporary file from a library file. For example ".a.png.tmp-1" passes, while
    // "a.png.tmp-1" and ".a.png" do not.
    return isSinglePathComponent(name) && name.startsWith(QLatin1Char('.')) && name.contains(QStringLiteral(".tmp-"));
}

// Collects bare names, not paths, into one set that serves both folders. The query has no
// condition on "trashedAt", so the files of rows in the Trash count as referenced too and survive
// the sweep.
QSet<QString> referencedFileNames(SqlConnection &db)
{
    QSet<QString> names;
    SqlStatement statement = db.query(
        QStringLiteral("SELECT \"originalPath\", \"thumbnailPath\", \"hiThumbPath\" FROM \"screenshot\""));
    while (statement.step()) {
        for (int column = 0; column < 3; ++column) {
            if (statement.isNull(column))
                continue;
            const QString name = AppFileLocations::fileName(statement.text(column));
            names.insert(name);
            // The editor's background-edited variant lives beside the original.
            if (column == 0 && !name.isEmpty())
                names.insert(AppFileLocations::fileName(AppFileLocations::backgroundEditPath(name)));
        }
    }
    return names;
}

// Expects to be called only when the stored identity and the marker did not match. That is why,
// with both present, the remaining explanation is that they differ.
void logSetAside(const FileStore::Tidying &result, bool databaseHasIdentity, bool markerFound)
{
    if (result.setAside == 0 && result.notSetAside == 0)
        return;
    const QString why = !databaseHasIdentity
        ? QStringLiteral("the library database is new, empty or was erased")
        : (markerFound ? QStringLiteral("the library database is not the one they were last opened with")
                       : QStringLiteral("the folder's identity marker is missing"));
    if (result.setAside > 0) {
        const QString folder = result.setAsideFolder;
        // Keeps the last two parts of the path, the set-aside folder and its time stamp, so the
        // log says where to look without giving the full path in the clear part of the message.
        const QString relative = QFileInfo(QFileInfo(folder).absolutePath()).fileName() + QLatin1Char('/')
            + QFileInfo(folder).fileName();
        qCWarning(lc).noquote() << QStringLiteral("moved %1 files that no screenshot names aside to %2 (%3), "
                                                  "not deleting them: %4")
                                       .arg(result.setAside)
                                       .arg(relative, privateArg(folder).marked(), why);
    }
    if (result.notSetAside > 0)
        qCCritical(lc).noquote() << QStringLiteral("%1 files that no screenshot names could not be moved aside and "
                                                   "stay in place: %2")
                                        .arg(result.notSetAside)
                                        .arg(why);
}

// The digest of the row's stored annotations text; nothing when there is no such row.
std::optional<QByteArray> fetchAnnotationsDigest(const QUuid &id, SqlConnection &db)
{
    // Two kinds of nothing stay apart here: a missing row gives no digest at all, while a row
    // whose annotations are null gives the digest of empty text and can still match a journal.
    SqlStatement read = db.query(QStringLiteral("SELECT annotationsJSON FROM screenshot WHERE id = ?"), id);
    if (!read.step())
        return std::nullopt;
    return FileStore::annotationsDigest(read.column<std::optional<QString>>(0));
}

// An edit's picture, renamed over the screenshot's own inside the row's write (so before the
// commit) while the old one kept a second name. Forward: the new picture stays (and goes in
// place now if it never got there) and the old one's second name goes. Back: the old picture
// returns, or, where there was none, the new one goes.
void settleEditPictureFiles(const OwnedFolder &folder, const QString &staged, const QString &finalName,
    const QString &aside, bool forward, const QString &finalPath)
{
    // The staged name disappearing is the only sign that the rename took place, so this is read
    // before anything below renames or removes that file.
    const bool renamed = !folder.containsRegularFile(staged);
    if (forward) {
        if (!renamed && folder.renameInside(staged, finalName))
            ThumbnailCache::fileReplaced(finalPath);
        if (!aside.isEmpty())
            folder.removeRegularFile(aside);
        return;
    }
    if (!renamed)
        folder.removeRegularFile(staged);
    // With a second name recorded, the old picture is put back only if that name still exists;
    // otherwise the final file is left alone. Without one there was no old picture, so the final
    // file is removed, but only if the staged file had really taken its place.
    if (!aside.isEmpty()) {
        if (folder.containsRegularFile(aside) && folder.renameInside(aside, finalName))
            ThumbnailCache::fileReplaced(finalPath);
    } else if (renamed && folder.removeRegularFile(finalName)) {
        ThumbnailCache::fileReplaced(finalPath);
    }
}

} // namespace

// Requires file.asidePath to be set, since it is dereferenced unchecked; applyStagedFiles tests
// that first. A set but empty path means that the screenshot had no picture before the edit.
void FileStore::settleEditPicture(const OwnedFolder &folder, const StagedFile &file, bool forward)
{
    settleEditPictureFiles(folder, AppFileLocations::fileName(file.stagedPath),
        AppFileLocations::fileName(file.finalPath),
        file.asidePath->isEmpty() ? QString() : AppFileLocations::fileName(*file.asidePath), forward,
        file.finalPath);
}

// Null and empty annotations hash alike. The result is always 32 bytes long, so an empty
// annotationsDigest in a journal can only mean that the journal has no annotations to compare.
QByteArray FileStore::annotationsDigest(const std::optional<QString> &annotationsJSON)
{
    return QCryptographicHash::hash(annotationsJSON.value_or(QString()).toUtf8(), QCryptographicHash::Sha256);
}

// Must succeed before the edit's row is committed, or a crash after the commit would leave nothing
// from which to finish the rename. False means that no journal covers the edit, either because its
// conditions were not met or because the write failed.
bool FileStore::journalStagedEdit(const QUuid &rowId, const QByteArray &contentSha256,
    const QByteArray &annotationsDigest, const QString &staged, const QString &finalPath) const
{
    const QString folder = QFileInfo(finalPath).absolutePath();
    // The "/x" is a dummy file name that makes absolutePath return the folder itself: for
    // "/lib/originals" it gives "/lib/originals", where the bare path would give "/lib". The
    // digest must have 32 bytes because readJournals rejects a journal with any other length.
    if (folder != QFileInfo(m_originalsURL + QStringLiteral("/x")).absolutePath()
        || QFileInfo(staged).absolutePath() != folder || contentSha256.size() != 32)
        return false;
    Journal journal;
    journal.rowId = rowId;
    journal.sha256 = contentSha256;
    journal.annotationsDigest = annotationsDigest;
    // No aside path is given, so applyStagedFiles treats this as a plain staged file: renamed when
    // going forward, deleted when going back.
    journal.files.push_back({ true, staged, finalPath, std::nullopt });
    return writeJournal(journal);
}

// Settles a staged edit while the program is still running, with forward telling whether the edit
// is kept. The journal built here stays in memory and needs no digests, because applyStagedFiles
// reads only its file list.
void FileStore::completeStagedEdit(
    const QUuid &rowId, const QString &staged, const QString &finalPath, bool forward) const
{
    Journal journal;
    journal.rowId = rowId;
    journal.files.push_back({ true, staged, finalPath, std::nullopt });
    if (QFileInfo(staged).absolutePath() == QFileInfo(m_originalsURL + QStringLiteral("/x")).absolutePath()) {
        applyStagedFiles(journal, forward);
    } else if (forward) {
        // Beside an original kept outside the library's folder: no journal covers it.
        if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(finalPath).constData()) == 0)
            ThumbnailCache::fileReplaced(finalPath);
    } else {
        QFile::remove(staged);
    }
    // The journal goes last: if the process dies before this line, the next open repeats the step
    // and skips a staged file that is no longer there.
    QFile::remove(journalPath(rowId));
}

bool FileStore::isMarkerName(const QString &name)
{
    return name == QLatin1String(LibraryFileIdentity::markerName);
}

bool FileStore::isJournalName(const QString &name)
{
    return name.startsWith(journalPrefix) && name.endsWith(journalSuffix);
}

// The name depends on the row's id alone, so a row has at most one journal at a time. It lies in
// the originals folder even when it also lists thumbnails.
QString FileStore::journalPath(const QUuid &rowId) const
{
    return m_originalsURL + QLatin1Char('/') + journalPrefix + uuidText(rowId) + journalSuffix;
}

// Stores a folder label and bare file names instead of paths, so readJournals rebuilds each path
// from the store's current folders and a journal cannot point outside them.
bool FileStore::writeJournal(const Journal &journal) const
{
    QJsonArray files;
    for (const StagedFile &file : journal.files) {
        QJsonObject entry {
            { QStringLiteral("folder"),
                file.inOriginals ? QStringLiteral("originals") : QStringLiteral("thumbs") },
            { QStringLiteral("staged"), AppFileLocations::fileName(file.stagedPath) },
            { QStringLiteral("final"), AppFileLocations::fileName(file.finalPath) },
        };
        // The "aside" key has three states that readJournals must get back unchanged: absent for a
        // plain staged file, empty for an edit that had no old picture, and a name for the old
        // picture's second name.
        if (file.asidePath)
            entry.insert(QStringLiteral("aside"),
                file.asidePath->isEmpty() ? QString() : AppFileLocations::fileName(*file.asidePath));
        files.append(entry);
    }
    QJsonObject object {
        { QStringLiteral("id"), uuidText(journal.rowId) },
        { QStringLiteral("sha256"), QString::fromLatin1(journal.sha256.toHex()) },
        { QStringLiteral("files"), files },
    };
    if (!journal.annotationsDigest.isEmpty())
        object.insert(QStringLiteral("annotations"), QString::fromLatin1(journal.annotationsDigest.toHex()));
    const Result<void> written
        = AtomicFile::write(journalPath(journal.rowId), QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!written.ok())
        qCCritical(lc).noquote() << QStringLiteral("update-in-place journal not written for %1: %2")
                                        .arg(uuidText(journal.rowId), written.error().message);
    return written.ok();
}

// Returns only journals that pass every check; one bad entry rejects the whole journal, so an
// update is never half applied from a damaged list. A rejected journal is deleted, and its staged
// files are then ordinary files that no row names.
std::vector<FileStore::Journal> FileStore::readJournals() const
{
    std::vector<Journal> journals;
    const std::optional<OwnedFolder> originals = OwnedFolder::open(m_originalsURL);
    if (!originals)
        return journals;
    for (const OwnedFolder::Entry &entry : originals->regularFiles()) {
        if (!isJournalName(entry.name))
            continue;
        QFile file(m_originalsURL + QLatin1Char('/') + entry.name);
        // A file that cannot be opened, is cut off by the 64 KiB limit or is not a JSON object
        // ends up as an empty object, whose null id fails the check below.
        const QJsonObject object = file.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(file.read(64 * 1024)).object()
            : QJsonObject();
        Journal journal;
        journal.rowId = QUuid(object.value(QStringLiteral("id")).toString());
        journal.sha256 = QByteArray::fromHex(object.value(QStringLiteral("sha256")).toString().toLatin1());
        journal.annotationsDigest
            = QByteArray::fromHex(object.value(QStringLiteral("annotations")).toString().toLatin1());
        // The file name must match the id inside, because the journal is later removed through
        // journalPath(rowId); under another name it would stay behind and be settled again at each
        // open.
        bool valid = !journal.rowId.isNull() && journal.sha256.size() == 32
            && entry.name == journalPrefix + uuidText(journal.rowId) + journalSuffix;
        for (const QJsonValue &value : object.value(QStringLiteral("files")).toArray()) {
            const QJsonObject staged = value.toObject();
            const QString folder = staged.value(QStringLiteral("folder")).toString();
            const QString stagedName = staged.value(QStringLiteral("staged")).toString();
            const QString finalName = staged.value(QStringLiteral("final")).toString();
            // The final name must not look like a staged one, so that a rename always ends at a
            // visible or at least non-temporary name, and both names must be single components to
            // stay in their folder.
            if ((folder != QStringLiteral("originals") && folder != QStringLiteral("thumbs"))
                || !isStagedName(stagedName) || !isSinglePathComponent(finalName) || isStagedName(finalName)) {
                valid = false;
                break;
            }
            const QString base = folder == QStringLiteral("originals") ? m_originalsURL : m_thumbsURL;
            std::optional<QString> aside;
            if (staged.contains(QStringLiteral("aside"))) {
                const QString asideName = staged.value(QStringLiteral("aside")).toString();
                if (!asideName.isEmpty() && !isStagedName(asideName)) {
                    valid = false;
                    break;
                }
                // An empty name still sets the optional, to an empty string; leaving it unset
                // would turn an edit's picture into a plain staged file.
                aside = asideName.isEmpty() ? QString() : base + QLatin1Char('/') + asideName;
            }
            journal.files.push_back({ folder == QStringLiteral("originals"),
                base + QLatin1Char('/') + stagedName, base + QLatin1Char('/') + finalName, aside });
        }
        if (!valid) {
            qCCritical(lc).noquote() << QStringLiteral("unreadable update-in-place journal %1 removed").arg(entry.name);
            originals->removeRegularFile(entry.name);
            continue;
        }
        journals.push_back(std::move(journal));
    }
    return journals;
}

// Can be repeated without harm for plain staged files: one that was already renamed or removed is
// skipped. If a folder cannot be opened, its files are passed over and the others are still
// handled.
void FileStore::applyStagedFiles(const Journal &journal, bool forward) const
{
    const std::optional<OwnedFolder> originals = OwnedFolder::open(m_originalsURL);
    const std::optional<OwnedFolder> thumbs = OwnedFolder::open(m_thumbsURL);
    for (const StagedFile &file : journal.files) {
        const std::optional<OwnedFolder> &folder = file.inOriginals ? originals : thumbs;
        if (!folder)
            continue;
        const QString staged = AppFileLocations::fileName(file.stagedPath);
        // This comes before the check for the staged file because an edit's picture may still have
        // work left once its staged name is gone: the old picture's second name has to be removed
        // or put back.
        if (file.asidePath) {
            settleEditPicture(*folder, file, forward);
            continue;
        }
        if (!folder->containsRegularFile(staged))
            continue; // put in place already, or never written
        if (forward) {
            if (folder->renameInside(staged, AppFileLocations::fileName(file.finalPath)))
                ThumbnailCache::fileReplaced(file.finalPath);
            else
                qCCritical(lc).noquote() << QStringLiteral("atomicallyReplace: rename failed for %1")
                                                .arg(AppFileLocations::fileName(file.finalPath));
        }
        // Going back deletes just the staged file. The final file needs no repair, since plain
        // staged files are renamed over it only after the commit.
        if (!forward)
            folder->removeRegularFile(staged);
    }
}

// Deletes files that no row names and returns how many really went. Journals and the identity
// marker are spared by name, as no row ever refers to them.
int FileStore::sweepUnreferenced(const QSet<QString> &referenced, const QDateTime &olderThan) const
{
    int removed = 0;
    for (const QString &path : { m_thumbsURL, m_originalsURL }) {
        const std::optional<OwnedFolder> folder = OwnedFolder::open(path);
        if (!folder)
            continue; // refused when the folder was prepared, and logged there
        for (const OwnedFolder::Entry &entry : folder->regularFiles()) {
            // The age limit protects files whose row is still to come, since an ingest writes its
            // files before it stores the row. The comparison is strict: a file modified exactly at
            // olderThan stays.
            if (isJournalName(entry.name) || isMarkerName(entry.name) || referenced.contains(entry.name)
                || !(entry.modified < olderThan))
                continue;
            if (folder->removeRegularFile(entry.name))
                ++removed;
        }
    }
    return removed;
}

// Moves files instead of deleting them, for the case where the database may not be the one they
// belong to. There is no age limit, and journals still present are moved as well, together with
// the staged files they describe; only the marker and referenced names stay. The counts are added
// to those already in result.
void FileStore::setAsideUnreferenced(const QSet<QString> &referenced, const QDateTime &now, Tidying &result) const
{
    struct Source {
        QString path;
        QString subfolder;
        std::optional<OwnedFolder> folder;
        QStringList names;
    };
    // All names are gathered before any folder is created, so a library with nothing to move gets
    // no empty set-aside folder.
    std::vector<Source> sources;
    for (const auto &[path, subfolder] : { std::pair { m_originalsURL, QStringLiteral("originals") },
             std::pair { m_thumbsURL, QStringLiteral("thumbs") } }) {
        Source source { path, subfolder, OwnedFolder::open(path), {} };
        if (!source.folder)
            continue; // refused when the folder was prepared, and logged there
        for (const OwnedFolder::Entry &entry : source.folder->regularFiles()) {
            if (!isMarkerName(entry.name) && !referenced.contains(entry.name))
                source.names.append(entry.name);
        }
        if (!source.names.isEmpty())
            sources.push_back(std::move(source));
    }
    if (sources.empty())
        return;

    // Here absolutePath is wanted for the parent, so the set-aside folder lies beside the
    // originals folder and not in it, where a later pass would look.
    const QString root = QFileInfo(m_originalsURL).absolutePath() + QLatin1Char('/') + QLatin1String(setAsideFolderName);
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString destination = root + QLatin1Char('/') + stamp;
    // Tries the plain stamp, then the stamp with "-2", "-3" and so on, so two runs within one
    // second do not mix their files. The extra link test is needed because exists() reports a link
    // with a missing target as absent.
    for (int n = 2; QFileInfo::exists(destination) || QFileInfo(destination).isSymLink(); ++n)
        destination = root + QLatin1Char('/') + stamp + QStringLiteral("-%1").arg(n);
    for (Source &source : sources) {
        const QString target = destination + QLatin1Char('/') + source.subfolder;
        const auto made = PrivateFolder::ensure(target);
        // If the target folder cannot be made or opened, into stays empty and every name of this
        // source counts as not set aside, which later keeps the identity from being renewed.
        const std::optional<OwnedFolder> into = made.ok() ? OwnedFolder::open(target) : std::nullopt;
        for (const QString &name : std::as_const(source.names)) {
            if (into && source.folder->moveRegularFileTo(name, *into))
                ++result.setAside;
            else
                ++result.notSetAside;
        }
    }
    if (result.setAside > 0)
        result.setAsideFolder = destination;
}

// Takes the database as a shared pointer by value so that the coroutine keeps it alive across its
// waits. Returns true only when both the row and the marker were written.
QCoro::Task<bool> FileStore::advanceIdentity(std::shared_ptr<AppDatabase> database, LibraryFileIdentity identity)
{
    // The database first: should the marker then not be written, the two disagree at the next
    // open, which errs on the side of keeping files.
    try {
        auto write = database->dbWriter().write(
            [identity](SqlConnection &db) { LibraryFileIdentity::store(db, identity); });
        co_await write;
    } catch (const std::exception &error) {
        qCCritical(lc).noquote() << QStringLiteral("library file identity not stored: %1")
                                        .arg(QString::fromUtf8(error.what()));
        co_return false;
    }
    QFuture<bool> writing = runDetached(
        TaskPriority::utility, [folder = m_originalsURL, identity] { return LibraryFileIdentity::writeMarker(folder, identity); });
    const bool written = co_await writing;
    if (!written)
        qCCritical(lc).noquote() << QStringLiteral("library file identity marker not written");
    co_return written;
}

// The order matters: identities are compared first, journals settled next, and only then are
// leftovers looked for, so staged files that belong to a commit are in place before anything is
// deleted. The store and the clock must outlive the coroutine, as both are used after waits.
QCoro::Task<FileStore::Tidying> FileStore::tidyAfterOpen(std::shared_ptr<AppDatabase> database, Clock &clock)
{
    Tidying result;
    std::optional<LibraryFileIdentity> stored;
    try {
        auto read = database->dbWriter().read([](SqlConnection &db) { return LibraryFileIdentity::fetch(db); });
        stored = co_await read;
    } catch (const std::exception &error) {
        qCCritical(lc).noquote() << QStringLiteral("library files left as they are: the library's identity could "
                                                   "not be read: %1")
                                        .arg(QString::fromUtf8(error.what()));
        // Without the stored identity nothing can be decided, so journals, files and marker are
        // left for the next open.
        co_return result;
    }
    QFuture<std::optional<LibraryFileIdentity>> readingMarker = runDetached(
        TaskPriority::utility, [folder = m_originalsURL] { return LibraryFileIdentity::readMarker(folder); });
    const std::optional<LibraryFileIdentity> marker = co_await readingMarker;
    // Both identities must exist and be equal. Two missing ones do not count as a match, so a new
    // database beside an unmarked folder leads to setting aside, not to deletion.
    const bool filesAreTheDatabases = stored && marker && *stored == *marker;

    QFuture<std::vector<Journal>> reading = runDetached(TaskPriority::utility, [this] { return readJournals(); });
    const std::vector<Journal> journals = co_await reading;
    for (const Journal &journal : journals) {
        std::optional<QByteArray> digest;
        std::optional<QByteArray> annotations;
        try {
            auto read = database->dbWriter().read(
                [id = journal.rowId](SqlConnection &db) { return fetchDigest(id, db); });
            digest = co_await read;
            if (!journal.annotationsDigest.isEmpty()) {
                auto readAnnotations = database->dbWriter().read(
                    [id = journal.rowId](SqlConnection &db) { return fetchAnnotationsDigest(id, db); });
                annotations = co_await readAnnotations;
            }
        } catch (const std::exception &error) {
            qCCritical(lc).noquote() << QStringLiteral("update-in-place journal of %1 kept: %2")
                                            .arg(uuidText(journal.rowId), QString::fromUtf8(error.what()));
            // A failed read says nothing about the commit, so this journal is not settled in
            // either direction, and the loop goes on with the others.
            continue;
        }
        // The row holds the new content: its commit happened, so its files go in place. Otherwise
        // the commit never happened (or the row went), and the staged files are dropped; unless
        // the database may not be the one the update was made in, which leaves them to be set
        // aside with the other files no row names.
        // An edit's journal also needs the row to hold the edit's annotations.
        const bool forward = digest == journal.sha256
            && (journal.annotationsDigest.isEmpty() || annotations == journal.annotationsDigest);
        // A match with the row is proof enough to go forward even if the identities differ; only
        // dropping the staged files needs them to agree.
        if (!forward && !filesAreTheDatabases)
            continue;
        // Files and journal are handled in one task, the journal last, so an interruption in
        // between leaves the journal to be replayed.
        QFuture<void> applying = runDetached(TaskPriority::utility, [this, journal, forward] {
            applyStagedFiles(journal, forward);
            QFile::remove(journalPath(journal.rowId));
        });
        co_await applying;
        ++(forward ? result.rolledForward : result.rolledBack);
        qCWarning(lc).noquote() << QStringLiteral("an interrupted update-in-place of %1 was %2")
                                       .arg(uuidText(journal.rowId),
                                           forward ? QStringLiteral("completed") : QStringLiteral("undone"));
    }

    QSet<QString> referenced;
    try {
        auto read = database->dbWriter().read([](SqlConnection &db) { return referencedFileNames(db); });
        referenced = co_await read;
    } catch (const std::exception &error) {
        qCCritical(lc).noquote() << QStringLiteral("unreferenced files kept: the rows could not be read: %1")
                                        .arg(QString::fromUtf8(error.what()));
        // An empty set here would make every file look unreferenced, so a failed read ends the
        // tidying before any file is touched and before the identity is renewed.
        co_return result;
    }
    if (filesAreTheDatabases) {
        // The cutoff lies unreferencedFileAge before now: if that were one hour, a file changed 50
        // minutes ago would stay and one changed 70 minutes ago could go.
        const QDateTime olderThan = clock.now().toUTC().addSecs(
            -std::chrono::duration_cast<std::chrono::seconds>(unreferencedFileAge).count());
        QFuture<int> sweeping = runDetached(
            TaskPriority::utility, [this, referenced, olderThan] { return sweepUnreferenced(referenced, olderThan); });
        result.swept = co_await sweeping;
        if (result.swept > 0)
            qCInfo(lc).noquote() << QStringLiteral("removed %1 files that no screenshot names").arg(result.swept);
    } else {
        // The worker starts from a copy of result, so the counts of journals already settled
        // survive when its answer replaces result.
        QFuture<Tidying> settingAside = runDetached(TaskPriority::utility, [this, referenced, now = clock.now(), result] {
            Tidying moved = result;
            setAsideUnreferenced(referenced, now, moved);
            return moved;
        });
        result = co_await settingAside;
        logSetAside(result, stored.has_value(), marker.has_value());
    }

    // A file left in place would be taken for a crash leftover once the identities agree.
    if (result.notSetAside > 0)
        co_return result;
    // Dereferencing stored is valid here because filesAreTheDatabases implies that it is set.
    // Otherwise the folder and the database get a new common identity, which lets the next open
    // match them. The returned value is not needed: advanceIdentity logs its own failures.
    co_await advanceIdentity(database, filesAreTheDatabases ? stored->next() : LibraryFileIdentity::fresh());
    co_return result;
}

} // namespace tessaly
