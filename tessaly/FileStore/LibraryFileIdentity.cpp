/*
 * Reads and writes the library's identity in its two homes, one database row and a small JSON
 * marker in the originals folder. Both readers pass what they find through identityOf, so a
 * damaged value counts as no identity on either side and cannot make the two look equal. Nothing
 * here compares them or advances the generation; that is left to the caller.
 */
#include "tessaly/FileStore/LibraryFileIdentity.h"

#include "Core/AtomicFile.h"
#include "Core/Uuid.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "tessaly/FileStore/OwnedFolder.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tessaly {

namespace {

const QString idKey = QStringLiteral("id");
const QString generationKey = QStringLiteral("generation");

// Accepts a parseable, non-null id with a generation of at least 1, the number fresh() starts
// from.
std::optional<LibraryFileIdentity> identityOf(const QString &idText, int64_t generation)
{
    const std::optional<QUuid> id = parseUuid(idText);
    if (!id || id->isNull() || generation < 1)
        return std::nullopt;
    return LibraryFileIdentity { *id, generation };
}

} // namespace

LibraryFileIdentity LibraryFileIdentity::fresh()
{
    return { QUuid::createUuid(), 1 };
}

std::optional<LibraryFileIdentity> LibraryFileIdentity::fetch(SqlConnection &db)
{
    SqlStatement statement = db.query(
        QStringLiteral("SELECT \"id\", \"generation\" FROM \"library_file_identity\" WHERE \"key\" = 1"));
    if (!statement.step())
        return std::nullopt;
    return identityOf(statement.text(0), statement.int64(1));
}

void LibraryFileIdentity::store(SqlConnection &db, const LibraryFileIdentity &identity)
{
    // The key is fixed at 1, so a second store replaces the row instead of adding another.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO \"library_file_identity\" (\"key\", \"id\", \"generation\") "
                              "VALUES (1, ?, ?)"),
        uuidText(identity.id), identity.generation);
}

std::optional<LibraryFileIdentity> LibraryFileIdentity::readMarker(const QString &originalsFolder)
{
    const std::optional<OwnedFolder> folder = OwnedFolder::open(originalsFolder);
    if (!folder)
        return std::nullopt;
    const std::optional<QByteArray> bytes = folder->readRegularFile(QLatin1String(markerName), 4096);
    if (!bytes)
        return std::nullopt;
    // Bytes that are not a JSON object give an empty object, whose missing generation is refused
    // below.
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    const QJsonValue generation = object.value(generationKey);
    if (!generation.isDouble())
        return std::nullopt;
    // A number that is not whole, such as 2.5, turns into 0 here and identityOf then refuses it.
    return identityOf(object.value(idKey).toString(), generation.toInteger());
}

bool LibraryFileIdentity::writeMarker(const QString &originalsFolder, const LibraryFileIdentity &identity)
{
    // Never written through a folder that is a link or someone else's.
    if (!OwnedFolder::open(originalsFolder))
        return false;
    // The id is written as text and the generation as a number, the forms readMarker expects.
    const QJsonObject object { { idKey, uuidText(identity.id) }, { generationKey, qint64(identity.generation) } };
    return AtomicFile::write(originalsFolder + QLatin1Char('/') + QLatin1String(markerName),
        QJsonDocument(object).toJson(QJsonDocument::Compact))
        .ok();
}

} // namespace tessaly
