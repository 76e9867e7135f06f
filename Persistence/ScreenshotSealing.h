#pragma once

#include "Drawing/Stroke.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

class AppDatabase;

// Burns a shared screenshot's annotations into its image files ("sealing"), so that everyone
// the screenshot is shared with sees the same pixels, and keeps copies of the unsealed files in
// the screenshot's backup folder ("Backups/<UUID>") so that Restore Original can bring them back.
// Retired backup folders ("Backups/<UUID>.restored") are deleted once nothing can need them.
//
// Stateless. It sits below the sync engines and sharing, which seal before they send, and below
// the library store, which seals before it saves. Every function does blocking file work: call
// it off the main thread (the two asynchronous ones move their file work off by themselves).
class ScreenshotSealing {
public:
    ScreenshotSealing() = delete;

    // One image file of the screenshot and its sealed bytes.
    struct SealedCandidate {
        QString path;
        QByteArray renderedPNG;
        friend bool operator==(const SealedCandidate &, const SealedCandidate &) = default;
    };
    // A copy of an unsealed file, kept under its file name in the backup folder.
    struct Backup {
        QString filename;
        QByteArray data;
        friend bool operator==(const Backup &, const Backup &) = default;
    };
    // Everything a seal writes.
    struct RenderedSeal {
        QUuid screenshotID;
        // The background-edited variant first when it exists, then the original.
        std::vector<SealedCandidate> candidates;
        QString thumbnailPath;
        QByteArray thumbnailPNG;
        // The hi thumb, sealed with the rest so that no picture of the row is left unsealed
        // once its strokes leave the row; absent when it has none on disk.
        std::optional<QString> hiThumbPath;
        QByteArray hiThumbPNG;
        // Only files that have no backup yet: a second seal keeps the first, true original.
        std::vector<Backup> newBackups;

        // The first candidate's bytes: the picture the library shows (with its background edit
        // when it has one), sealed; absent without candidates.
        std::optional<QByteArray> primaryRenderedPNG() const
        {
            if (candidates.empty())
                return std::nullopt;
            return candidates.front().renderedPNG;
        }
    };
    struct RenderOutcome {
        enum class Kind { rendered, noop, failed };
        Kind kind = Kind::failed;
        std::optional<RenderedSeal> seal; // present for rendered
    };

    // "halvrn7.tessaly.seal".
    static const QLoggingCategory &logger();

    // True when the screenshot is shared in either direction (a participant's copy, or shared
    // out by this user): its annotations must be burnt in before a save or a share.
    static bool needsSeal(const Screenshot &screenshot);

    // noop for an empty stroke list; failed (logged) when the original path is absent, the
    // original or the thumbnail is missing, or a file cannot be decoded or flattened (the
    // renderer refuses redactions it cannot guarantee); otherwise the strokes flattened onto
    // the original, its background-edited variant when present, the display thumbnail and the
    // hi thumb when present.
    // A participant's copy of someone else's share (`isShared`) gets no backups: its unsealed
    // pixels are not this user's to restore.
    static RenderOutcome renderSeal(const Screenshot &screenshot, const std::vector<Stroke> &strokes);

    // Writes the new backups (creating the backup folder), then every sealed file to a
    // temporary sibling; only when all of that succeeded are the temporaries renamed over the
    // candidates and the thumbnail. On a failure before the renames nothing visible changes:
    // the temporaries and the backups this call wrote are removed. Logs "seal write failed: …".
    static bool writeSeal(const RenderedSeal &seal);

    // Copies each backup back over its sealed file (the background-edited variant when present,
    // and the original), all or none: refused (logged) when one has no backup. When the sealed
    // files are gone, "original.png" goes back to the stored original path.
    static bool restoreOriginal(const Screenshot &screenshot);
    // Moves the backup folder aside to "<UUID>.restored" (replacing an earlier one), so the
    // screenshot no longer counts as having a backup. False when there was no backup folder or
    // the move failed (logged).
    static bool retireBackup(const QUuid &screenshotId);
    // Removes the backup folder and the "<UUID>.restored" folder; errors are ignored.
    static void removeBackups(const QUuid &screenshotId);

    // A retired backup may go once the server holds the original as it is now, the screenshot is
    // shared in neither direction, and no newer live backup exists beside it.
    static bool canDiscardRestoredBackup(const Screenshot &screenshot);
    // Deletes the retired folders of the listed screenshots (UUID texts; others are ignored)
    // whose rows pass canDiscardRestoredBackup. Without a row a folder stays (removeBackups takes
    // it with the screenshot). A failed read is logged and deletes nothing.
    static QCoro::Task<> discardRestoredBackups(QStringList ids, std::shared_ptr<AppDatabase> database);
    // The same for every "<UUID>.restored" folder in the backups root; run once per launch.
    static QCoro::Task<> sweepRestoredBackups(std::shared_ptr<AppDatabase> database);

    // The stored original's file on disk (not its background-edited variant): the stored path
    // when a file is there, else the same name in the current originals folder.
    static std::optional<QString> baseOriginalFile(const QString &storedPath);
    // The image files a seal covers, each once: the background-edited variant of the stored
    // original path if present, then that path if present; when neither is there, the same two
    // for the file of that name in the current originals folder.
    static std::vector<QString> candidateFiles(const Screenshot &screenshot);
    // The backup of a candidate: "editedBase.png" for the background-edited variant (beside the
    // stored path or beside its file in the current originals folder), "original.png" otherwise.
    static QString backupFileName(const Screenshot &screenshot, const QString &candidate);
};

} // namespace tessaly
