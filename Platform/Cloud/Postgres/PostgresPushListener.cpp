/*
 * Keeps one server connection listening for notifications and turns them into calls of m_noticed.
 * connect() opens the connection, asks for the channel, LISTENs on it and sets up a socket
 * notifier, which calls drain() when the socket has something to read. A failure in either goes to
 * dropped(), which gives up notifier and connection and schedules connect() again after a growing
 * wait.
 */
#include "Platform/Cloud/Postgres/PostgresPushListener.h"

#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "Platform/Cloud/Postgres/PostgresStatement.h"

#include "Core/Clock.h"
#include "Core/Logging.h"

#include <QSocketNotifier>

#include <algorithm>

#include <libpq-fe.h>

namespace tessaly {

namespace {

TESSALY_LOGGING_CATEGORY(lcPostgresPushes, "cloud")

constexpr std::chrono::milliseconds kFirstBackOff { 1000 };
// The waits run 1, 2, 4, 8, 16 and 32 seconds, then stay at 60: twice 32000 is 64000, which the
// limit cuts.
constexpr std::chrono::milliseconds kLongestBackOff { 60000 };

} // namespace

PostgresPushListener::PostgresPushListener(PostgresSettings settings, PostgresPasswordSource password,
    std::shared_ptr<const std::atomic<bool>> stopping, Clock &clock, std::shared_ptr<std::atomic<int>> ownWriter,
    std::function<void(CloudDatabaseScope)> noticed)
    : m_settings(std::move(settings))
    , m_password(std::move(password))
    , m_stopping(std::move(stopping))
    , m_clock(clock)
    , m_ownWriter(std::move(ownWriter))
    , m_noticed(std::move(noticed))
{
    // Posted, so that the constructor does not wait for the server.
    m_executor.post([this] { connect(); });
}

PostgresPushListener::~PostgresPushListener()
{
    // The notifier and the connection belong to the listener's thread: end them there.
    m_executor.post([this] {
        // The notifier goes first, as it must not outlive the socket it watches.
        delete m_notifier;
        m_notifier = nullptr;
        m_connection.reset();
    });
}

void PostgresPushListener::connect()
{
    auto opened = PostgresConnection::open(m_settings, m_password, m_stopping.get());
    if (!opened) {
        qCInfo(lcPostgresPushes) << "listen:" << opened.error().description();
        dropped();
        return;
    }
    m_connection = std::move(opened).value();
    // Our channel, named after a secret the server keeps for us alone (see push_channel() in the
    // schema): nobody else can listen in or wake our machines. Only [0-9a-z_] join the statement.
    PostgresStatement channelOf(*m_connection, "SELECT tessaly.push_channel()");
    if (!channelOf.step()) {
        qCInfo(lcPostgresPushes) << "listen:" << channelOf.error().description();
        dropped();
        return;
    }
    const QByteArray channel = channelOf.text(0).toLatin1();
    // LISTEN takes an identifier, which cannot be a bound parameter. At most 63 bytes fit one; the
    // server would cut a longer name and listen on another channel.
    const bool plain = channel.startsWith(kChannelPrefix) && channel.size() < 64
        && std::all_of(channel.begin(), channel.end(),
            [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || ch == '_'; });
    if (!plain) {
        qCInfo(lcPostgresPushes) << "listen: the server named no usable channel";
        dropped();
        return;
    }
    if (auto listened = m_connection->exec(("LISTEN " + channel).constData()); !listened) {
        qCInfo(lcPostgresPushes) << "listen:" << listened.error().description();
        dropped();
        return;
    }
    m_notifier
        = new QSocketNotifier(PQsocket(m_connection->handle()), QSocketNotifier::Read, m_executor.context());
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_executor.context(), [this] { drain(); });
    // Reset only after LISTEN succeeded, so a server that connects but refuses the channel still
    // meets growing waits.
    m_backOff = std::chrono::milliseconds(0);
    if (m_wasConnected) {
        // What was sent while we were away is gone: the user's databases are fetched once.
        qCInfo(lcPostgresPushes) << "listen: connected again; looking for changes missed meanwhile";
        m_noticed(CloudDatabaseScope::privateScope);
        m_noticed(CloudDatabaseScope::sharedScope);
    }
    m_wasConnected = true;
}

void PostgresPushListener::drain()
{
    if (!m_connection)
        return;
    pg_conn *conn = m_connection->handle();
    // A connection closed by the server makes the socket readable too, so its loss is noticed
    // here.
    if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) {
        dropped();
        return;
    }
    bool privateChanged = false;
    bool sharedChanged = false;
    while (PGnotify *notice = PQnotifies(conn)) {
        if (notice->be_pid != m_ownWriter->load()) {
            const QByteArray payload(notice->extra);
            // Five "private" notices in one pass end in a single call below; an unknown payload
            // sets neither flag.
            privateChanged = privateChanged || payload == "private";
            sharedChanged = sharedChanged || payload == "shared";
        }
        // PQnotifies hands the notice to its caller; the payload was copied before this frees it.
        PQfreemem(notice);
    }
    if (privateChanged)
        m_noticed(CloudDatabaseScope::privateScope);
    if (sharedChanged)
        m_noticed(CloudDatabaseScope::sharedScope);
}

void PostgresPushListener::dropped()
{
    // Called from the notifier's own signal too: it goes once that has returned.
    if (m_notifier) {
        // Disabled at once, since the object lives on until the event loop deletes it, while its
        // socket goes with the connection below.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_connection.reset();
    m_backOff = std::min(kLongestBackOff, m_backOff.count() == 0 ? kFirstBackOff : m_backOff * 2);
    qCInfo(lcPostgresPushes) << "listen: no connection to the server; trying again in" << m_backOff.count()
                             << "ms";
    // Each caller returns right after dropped(), so one failure schedules one attempt.
    m_clock.scheduleAfter(m_backOff, m_executor.context(), [this] { connect(); });
}

} // namespace tessaly
