// The display pictures of a screenshot (its thumbnail and hi thumb with its annotations burnt in,
// the one form every writer makes), and the pictures of an annotation edit: made before the row
// commits, put in place inside the row's write, and settled after it.

#include "Core/AtomicFile.h"
#include "Drawing/DisplayPicture.h"
#include "Drawing/PictureFormatHint.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/OwnedFolder.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>

namespace tessaly {

namespace {

const QLoggingCategory &lc()
{
    return FileStore::logger();
}

// Where a screenshot's picture lives: its stored path resolved in the current thumbs folder,
// else the path as stored (the name it is written to).
QString picturePath(const QString &stored)
{
    return AppFileLocations::resolveThumbnailPath(stored).value_or(stored);
}

QImage scaledWithin(const QImage &image, int maxPixelSize)
{
    const QSize target = ImageSource::scaledToFit(image.size(), maxPixelSize);
    if (target.isEmpty() || target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// JPEG carries no alpha: a flattened picture is opaque anyway.
QByteArray jpeg(const QImage &image, int quality)
{
    const QImage opaque = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(opaque))
        return {};
    return bytes;
}

QImage decodeWhole(const QByteArray &data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    reader.setAutoTransform(true);
    return reader.read();
}

QString asideNameFor(const QString &finalPath)
{
    return FileStore::temporaryURL(finalPath);
}

} // namespace

std::optional<FileStore::RenderedPictures> FileStore::renderDisplayPictures(const QByteArray &imageData,
    const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable, const QImage &decoded)
{
    if (annotationsUnreadable)
        return std::nullopt;
    RenderedPictures pictures;
    if (!DisplayPicture::burnsIn(strokes, false)) {
        // The image itself: each size decoded straight from the bytes (or scaled from the picture
        // in memory), as the ingest makes them.
        const std::optional<ImageSource> source = decoded.isNull()
            ? ImageSource::fromData(imageData)
            : ImageSource::fromDecoded(imageData, decoded);
        if (!source)
            return std::nullopt;
        pictures.thumbnail = jpeg(source->thumbnail(thumbnailMaxPixelSize), thumbnailQuality);
        pictures.hiThumb = jpeg(source->thumbnail(hiThumbMaxPixelSize), hiThumbQuality);
    } else {
        // Strokes are placed on the whole picture, at its own size, and scaled after.
        const QImage whole = decoded.isNull() ? decodeWhole(imageData) : decoded;
        const std::optional<QImage> picture = DisplayPicture::render(whole, strokes, false);
        if (!picture)
            return std::nullopt;
        pictures.thumbnail = jpeg(scaledWithin(*picture, thumbnailMaxPixelSize), thumbnailQuality);
        pictures.hiThumb = jpeg(scaledWithin(*picture, hiThumbMaxPixelSize), hiThumbQuality);
    }
    if (pictures.thumbnail.isEmpty() || pictures.hiThumb.isEmpty())
        return std::nullopt;
    return pictures;
}

std::optional<QByteArray> FileStore::reburnPicture(
    const QString &path, const std::vector<Stroke> &strokes, int maxPixelSize, int quality)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QImage image = decodeWhole(file.readAll());
    const std::optional<QImage> picture = DisplayPicture::render(image, strokes, false);
    if (!picture)
        return std::nullopt;
    QByteArray bytes = jpeg(scaledWithin(*picture, maxPixelSize), quality);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<std::vector<FileStore::EditPicture>> FileStore::stageEditPictures(const Screenshot &row,
    const std::vector<Stroke> &strokes, const std::optional<QByteArray> &image,
    const std::function<void(const QString &)> &onStaged)
{
    struct Wanted {
        QString finalPath;
        int maxPixelSize;
        int quality;
    };
    std::vector<Wanted> wanted;
    const QString thumbs
        = QFileInfo(AppFileLocations::thumbsDirectory() + QStringLiteral("/x")).absolutePath();
    const auto want = [&](const std::optional<QString> &stored, int maxPixelSize, int quality) {
        if (!stored)
            return;
        const QString path = picturePath(*stored);
        // Pictures are made in the thumbs folder only, where an interruption can be settled.
        if (QFileInfo(path).absolutePath() != thumbs) {
            qCWarning(lc).noquote() << QStringLiteral("an edit's picture outside the thumbs folder left: %1")
                                           .arg(AppFileLocations::fileName(path));
            return;
        }
        wanted.push_back({ path, maxPixelSize, quality });
    };
    want(row.thumbnailPath, thumbnailMaxPixelSize, thumbnailQuality);
    want(row.hiThumbPath, hiThumbMaxPixelSize, hiThumbQuality);

    std::optional<RenderedPictures> rendered;
    if (image)
        rendered = renderDisplayPictures(*image, strokes, false);
    std::vector<EditPicture> staged;
    const auto discard = [&staged] {
        for (const EditPicture &picture : staged)
            QFile::remove(picture.staged);
    };
    for (const Wanted &item : wanted) {
        std::optional<QByteArray> bytes;
        if (rendered) {
            bytes = item.maxPixelSize == thumbnailMaxPixelSize ? rendered->thumbnail : rendered->hiThumb;
        } else if (!image && DisplayPicture::burnsIn(strokes, false)) {
            // No original to make it from: the picture on hand with the redactions burnt on, so
            // that none of what they cover stays visible (strokes burnt in before stay too, until
            // the original is back).
            bytes = reburnPicture(item.finalPath, strokes, item.maxPixelSize, item.quality);
        }
        if (!bytes) {
            discard();
            return std::nullopt;
        }
        EditPicture picture;
        picture.finalPath = item.finalPath;
        picture.staged = temporaryURL(item.finalPath);
        picture.aside = asideNameFor(item.finalPath);
        const QFileInfo existing(item.finalPath);
        picture.hadPicture = existing.isFile() && !existing.isSymLink();
        const Result<void> written = AtomicFile::writeNew(picture.staged, *bytes, 0600, true);
        if (!written.ok()) {
            qCCritical(lc).noquote() << QStringLiteral("an edit's picture not written for %1: %2")
                                            .arg(AppFileLocations::fileName(item.finalPath),
                                                written.error().message);
            discard();
            return std::nullopt;
        }
        staged.push_back(picture);
        if (onStaged)
            onStaged(item.finalPath);
    }
    return staged;
}

bool FileStore::putEditPicturesInPlace(const std::vector<EditPicture> &pictures)
{
    if (pictures.empty())
        return true;
    const QString folderPath = QFileInfo(pictures.front().finalPath).absolutePath();
    const std::optional<OwnedFolder> folder = OwnedFolder::open(folderPath);
    if (!folder)
        return false;
    std::vector<const EditPicture *> placed;
    const auto putBack = [&] {
        for (const EditPicture *picture : placed) {
            const QString finalName = AppFileLocations::fileName(picture->finalPath);
            if (folder->containsRegularFile(AppFileLocations::fileName(picture->aside)))
                folder->renameInside(AppFileLocations::fileName(picture->aside), finalName);
            else
                folder->removeRegularFile(finalName);
        }
    };
    for (const EditPicture &picture : pictures) {
        const QString finalName = AppFileLocations::fileName(picture.finalPath);
        if (QFileInfo(picture.finalPath).absolutePath() != folderPath) {
            putBack();
            return false;
        }
        // The old picture keeps a second name until the commit is certain; the new one then
        // replaces its name in one step, so a reader sees the old picture or the new one.
        if (picture.hadPicture && !folder->linkInside(finalName, AppFileLocations::fileName(picture.aside))) {
            putBack();
            return false;
        }
        if (!folder->renameInside(AppFileLocations::fileName(picture.staged), finalName)) {
            if (picture.hadPicture)
                folder->removeRegularFile(AppFileLocations::fileName(picture.aside));
            putBack();
            return false;
        }
        placed.push_back(&picture);
    }
    if (!AtomicFile::syncFolder(folderPath)) {
        putBack();
        return false;
    }
    return true;
}

bool FileStore::journalEdit(
    const EditFiles &edit, const QByteArray &contentSha256, const QByteArray &annotationsDigest) const
{
    if (contentSha256.size() != 32)
        return false;
    Journal journal;
    journal.rowId = edit.rowId;
    journal.sha256 = contentSha256;
    journal.annotationsDigest = annotationsDigest;
    if (edit.stagedBase) {
        const QString originals = QFileInfo(m_originalsURL + QStringLiteral("/x")).absolutePath();
        if (QFileInfo(edit.finalBase).absolutePath() != originals
            || QFileInfo(*edit.stagedBase).absolutePath() != originals)
            return false;
        journal.files.push_back({ true, *edit.stagedBase, edit.finalBase, std::nullopt });
    }
    const QString thumbs = QFileInfo(m_thumbsURL + QStringLiteral("/x")).absolutePath();
    for (const EditPicture &picture : edit.pictures) {
        // Only pictures of the thumbs folder can be journalled: the recovery acts nowhere else.
        if (QFileInfo(picture.finalPath).absolutePath() != thumbs)
            return false;
        journal.files.push_back(
            { false, picture.staged, picture.finalPath, picture.hadPicture ? picture.aside : QString() });
    }
    return writeJournal(journal);
}

void FileStore::completeEdit(const EditFiles &edit, bool forward) const
{
    settleEditPictures(edit.pictures, forward);
    // The base, and then the journal, which lists both.
    if (edit.stagedBase)
        completeStagedEdit(edit.rowId, *edit.stagedBase, edit.finalBase, forward);
    else
        QFile::remove(journalPath(edit.rowId));
}

void FileStore::settleEditPictures(const std::vector<EditPicture> &pictures, bool forward)
{
    // Each in its own folder: a picture this file store's folders do not hold has no journal, and
    // is settled where it lies.
    for (const EditPicture &picture : pictures) {
        const std::optional<OwnedFolder> folder
            = OwnedFolder::open(QFileInfo(picture.finalPath).absolutePath());
        if (!folder)
            continue;
        const StagedFile file { false, picture.staged, picture.finalPath,
            picture.hadPicture ? picture.aside : QString() };
        settleEditPicture(*folder, file, forward);
    }
}

void FileStore::completeEditWithoutJournal(const EditFiles &edit, bool forward)
{
    settleEditPictures(edit.pictures, forward);
    if (!edit.stagedBase)
        return;
    if (forward) {
        if (::rename(QFile::encodeName(*edit.stagedBase).constData(),
                QFile::encodeName(edit.finalBase).constData())
            == 0)
            ThumbnailCache::fileReplaced(edit.finalBase);
    } else {
        QFile::remove(*edit.stagedBase);
    }
}

} // namespace tessaly
