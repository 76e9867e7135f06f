#include "Platform/Cloud/CloudKeyValueStore.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudStatement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <sqlite3.h>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcKeyValue, "halvrn7.tessaly.cloud")

// Stored type tags; 0 marks a removed key. Tag n (n >= 1) is alternative n - 1 of CloudValue.
constexpr int64_t kRemoved = 0;

QByteArray stringArrayJson(const QStringList &list)
{
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
}

std::optional<QStringList> parseStringArray(const QString &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &element : document.array()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

void bindValue(CloudStatement &statement, int index, const CloudValue &value)
{
    switch (value.index()) {
    case 0:
        statement.bind(index, std::get<QString>(value));
        break;
    case 1:
        statement.bind(index, std::get<int64_t>(value));
        break;
    case 2:
        statement.bind(index, int64_t(std::get<bool>(value) ? 1 : 0));
        break;
    case 3:
        statement.bind(index, int64_t(std::get<QDateTime>(value).toMSecsSinceEpoch()));
        break;
    case 4:
        statement.bind(index, QString::fromUtf8(stringArrayJson(std::get<QStringList>(value))));
        break;
    default:
        statement.bindBlob(index, std::get<QByteArray>(value));
        break;
    }
}

std::optional<CloudValue> readValue(const CloudStatement &statement, int64_t type, int column)
{
    switch (type) {
    case 1:
        return CloudValue(statement.text(column));
    case 2:
        return CloudValue(statement.int64(column));
    case 3:
        return CloudValue(statement.int64(column) != 0);
    case 4:
        return CloudValue(QDateTime::fromMSecsSinceEpoch(statement.int64(column), Qt::UTC));
    case 5:
        if (auto list = parseStringArray(statement.text(column)))
            return CloudValue(*list);
        return std::nullopt;
    case 6:
        return CloudValue(statement.blob(column));
    default:
        return std::nullopt;
    }
}

template<class T>
std::optional<T> typed(const std::optional<CloudValue> &value)
{
    if (!value || !std::holds_alternative<T>(*value))
        return std::nullopt;
    return std::get<T>(*value);
}

} // namespace

CloudKeyValueStore::CloudKeyValueStore(CloudContainer &container)
    : m_container(container)
{
    // Start from the present: what was written before we opened is not a change to announce.
    m_lastSeenSequence = m_container.withDatabase([](sqlite3 *db) {
        CloudStatement statement(db, "SELECT COALESCE(MAX(seq), 0) FROM kv");
        return statement.step() ? statement.int64(0) : int64_t(0);
    });
    connect(&container, &CloudContainer::changeNoticed, this, [this] { checkForExternalChanges(); });
}

std::optional<CloudValue> CloudKeyValueStore::object(const QString &key) const
{
    return m_container.withDatabase([&](sqlite3 *db) -> std::optional<CloudValue> {
        CloudStatement statement(db, "SELECT type, value FROM kv WHERE key = ?1 AND type <> 0");
        statement.bind(1, key);
        if (!statement.step())
            return std::nullopt;
        return readValue(statement, statement.int64(0), 1);
    });
}

std::optional<QString> CloudKeyValueStore::string(const QString &key) const
{
    return typed<QString>(object(key));
}

std::optional<int64_t> CloudKeyValueStore::longLong(const QString &key) const
{
    return typed<int64_t>(object(key));
}

std::optional<bool> CloudKeyValueStore::boolValue(const QString &key) const
{
    return typed<bool>(object(key));
}

std::optional<QDateTime> CloudKeyValueStore::date(const QString &key) const
{
    return typed<QDateTime>(object(key));
}

std::optional<QStringList> CloudKeyValueStore::stringArray(const QString &key) const
{
    return typed<QStringList>(object(key));
}

std::optional<QByteArray> CloudKeyValueStore::data(const QString &key) const
{
    return typed<QByteArray>(object(key));
}

QStringList CloudKeyValueStore::keys() const
{
    return m_container.withDatabase([](sqlite3 *db) {
        QStringList keys;
        CloudStatement statement(db, "SELECT key FROM kv WHERE type <> 0 ORDER BY key");
        while (statement.step())
            keys.append(statement.text(0));
        return keys;
    });
}

Result<void> CloudKeyValueStore::setObject(const QString &key, const CloudValue &value)
{
    return write(key, value);
}

Result<void> CloudKeyValueStore::setString(const QString &key, const QString &value)
{
    return write(key, CloudValue(value));
}

Result<void> CloudKeyValueStore::setLongLong(const QString &key, int64_t value)
{
    return write(key, CloudValue(value));
}

Result<void> CloudKeyValueStore::setBool(const QString &key, bool value)
{
    return write(key, CloudValue(value));
}

Result<void> CloudKeyValueStore::setDate(const QString &key, const std::optional<QDateTime> &value)
{
    if (!value || !value->isValid())
        return write(key, std::nullopt);
    return write(key, CloudValue(*value));
}

Result<void> CloudKeyValueStore::setStringArray(const QString &key, const std::optional<QStringList> &value)
{
    return write(key, value ? std::optional<CloudValue>(CloudValue(*value)) : std::nullopt);
}

Result<void> CloudKeyValueStore::setData(const QString &key, const QByteArray &value)
{
    return write(key, CloudValue(value));
}

Result<void> CloudKeyValueStore::removeObject(const QString &key)
{
    return write(key, std::nullopt);
}

Result<void> CloudKeyValueStore::write(const QString &key, const std::optional<CloudValue> &value)
{
    const QString writer = m_container.writerId();
    Result<void> result = m_container.withDatabase([&](sqlite3 *db) -> Result<void> {
        // The immediate transaction takes the write lock first, so the next sequence number
        // is computed from the latest state of every instance.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return makeError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
        CloudStatement statement(db,
            "INSERT INTO kv(key, type, value, seq, writer) "
            "VALUES(?1, ?2, ?3, (SELECT COALESCE(MAX(seq), 0) + 1 FROM kv), ?4) "
            "ON CONFLICT(key) DO UPDATE SET type = excluded.type, "
            "value = excluded.value, seq = excluded.seq, writer = excluded.writer");
        statement.bind(1, key);
        statement.bind(2, value ? int64_t(value->index() + 1) : kRemoved);
        if (value)
            bindValue(statement, 3, *value);
        else
            statement.bindNull(3);
        statement.bind(4, writer);
        if (!statement.run() || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            Error error = makeError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return error;
        }
        return {};
    });
    if (!result) {
        qCWarning(lcKeyValue) << "setObject: cannot write" << key << result.error().message;
        return result;
    }
    m_container.noteLocalChange();
    return result;
}

std::optional<QStringList> CloudKeyValueStore::changedSinceLastLook()
{
    QMutexLocker locker(&m_lookMutex);
    const QString me = m_container.writerId();
    return m_container.withDatabase([&](sqlite3 *db) -> std::optional<QStringList> {
        CloudStatement statement(db, "SELECT key, seq, writer FROM kv WHERE seq > ?1 ORDER BY seq");
        statement.bind(1, m_lastSeenSequence);
        QStringList changed;
        while (statement.step()) {
            m_lastSeenSequence = statement.int64(1);
            const QString key = statement.text(0);
            if (statement.text(2) != me && !changed.contains(key))
                changed.append(key);
        }
        if (statement.resultCode() != SQLITE_DONE)
            return std::nullopt;
        return changed;
    });
}

QStringList CloudKeyValueStore::checkForExternalChanges()
{
    const auto changed = changedSinceLastLook();
    if (!changed || changed->isEmpty())
        return {};
    Q_EMIT didChangeExternally(*changed);
    return *changed;
}

bool CloudKeyValueStore::synchronize()
{
    const auto changed = changedSinceLastLook();
    if (!changed)
        return false;
    if (!changed->isEmpty())
        Q_EMIT didChangeExternally(*changed);
    return true;
}

} // namespace tessaly
