#include "Ingestion/ImportFileReader.h"

#include "Ingestion/FileFacts.h"
#include "Ingestion/ImageMetadataReader.h"
#include "Ingestion/ImportedImageDate.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrent>

namespace tessaly {

std::optional<IngestedScreenshot> ImportFileReader::readNow(const QString &path, const QDateTime &now)
{
    if (path.isEmpty())
        return std::nullopt;
    // The user chose this file, so a link they chose is followed; the size limit still holds.
    auto bytes = FileFacts::readRegularFile(path, FileFacts::maxImageBytes, true);
    if (!bytes)
        return std::nullopt;
    if (!ImageMetadataReader::looksComplete(*bytes))
        return std::nullopt;
    // Decoded whole, so that a picture too large to decode or damaged after its header is
    // refused here rather than stored without a thumbnail.
    const auto size = ImageMetadataReader::decodedSize(*bytes);
    if (!size || size->width() < 1 || size->height() < 1)
        return std::nullopt;
    IngestedScreenshot item;
    item.localId = QStringLiteral("file:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Not the birth time: a copy or a restore resets it to the day of the copy.
    const QFileInfo info(path);
    item.createdAt = ImportedImageDate::choose(info.fileName(), *bytes, info.lastModified(), now);
    item.imageData = std::move(*bytes);
    item.width = size->width();
    item.height = size->height();
    return item;
}

QCoro::Task<std::optional<IngestedScreenshot>> ImportFileReader::read(QString path, QDateTime now)
{
    auto reading = QtConcurrent::run([path, now] { return readNow(path, now); });
    co_return co_await reading;
}

} // namespace tessaly
