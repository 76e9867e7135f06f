#include "tessaly/Intents/IntentsCommandLine.h"

#include "Core/Uuid.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "tessaly/Intents/IntentInput.h"
#include "tessaly/Intents/IntentsDBusService.h"
#include "tessaly/Intents/ScreenshotAppEntity.h"
#include "tessaly/Intents/ScreenshotIntents.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

namespace tessaly {

namespace {

// The running copy answers a whole scan of its library well within this.
constexpr int callTimeoutMs = 60000;

QStringList withoutJson(const QStringList &arguments, bool *json)
{
    QStringList rest;
    for (const QString &argument : arguments) {
        if (argument == u"--json")
            *json = true;
        else
            rest.append(argument);
    }
    return rest;
}

IntentsCommandLine::UsageError usageError(const QString &what)
{
    return { what + QStringLiteral("\n\n") + IntentsCommandLine::usage() };
}

std::vector<ScreenshotAppEntity> entitiesFrom(const QString &json)
{
    std::vector<ScreenshotAppEntity> entities;
    const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).array();
    for (const QJsonValue &value : array) {
        if (auto entity = ScreenshotAppEntity::fromJson(value.toObject()))
            entities.push_back(*entity);
    }
    return entities;
}

// Prints at most `limit` of the entities, as lines or as a JSON array of the same ones; how many
// it printed.
size_t printEntities(QTextStream &out, const QString &json, bool asJson, size_t limit)
{
    const std::vector<ScreenshotAppEntity> entities = entitiesFrom(json);
    const size_t shown = std::min(entities.size(), limit);
    if (asJson) {
        QJsonArray array;
        for (size_t i = 0; i < shown; ++i)
            array.append(entities[i].toJson());
        out << QJsonDocument(array).toJson(QJsonDocument::Indented);
        return shown;
    }
    for (size_t i = 0; i < shown; ++i) {
        const ScreenshotAppEntity &entity = entities[i];
        out << uuidText(entity.id) << "  " << entity.displayTitle();
        if (!entity.subtitle().isEmpty())
            out << "  (" << entity.subtitle() << ')';
        out << '\n';
    }
    return shown;
}

void printCode(QTextStream &out, const QString &code, bool asJson)
{
    if (asJson)
        out << QJsonDocument(QJsonObject { { QStringLiteral("code"), code } }).toJson(QJsonDocument::Compact)
            << '\n';
    else
        out << code << '\n';
}

// Whether a copy of the program serves the single-instance name, starting one with `start` when
// none does and waiting (at most programStartTimeoutMs) until it has taken the name.
bool programServing(QDBusConnection &connection, const IntentsCommandLine::StartProgram &start, QTextStream &err)
{
    const QString service = QString::fromLatin1(DBusSingleInstanceChannel::serviceName);
    // Watching before asking: a copy that takes the name between the question and the start is
    // seen all the same.
    QDBusServiceWatcher watcher(service, connection, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    bool registered = false;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, [&] {
        registered = true;
        loop.quit();
    });
    QDBusConnectionInterface *bus = connection.interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(service).value())
        return true;
    // An installed program is started by the bus itself, from its service file; the answer comes
    // once the started copy owns the name. A bus that knows no such service (a program run from
    // its build tree) leaves the start to `start`.
    QDBusMessage activation = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("StartServiceByName"));
    activation << service << uint(0);
    const QDBusMessage activated = connection.call(activation, QDBus::Block, IntentsCommandLine::programStartTimeoutMs);
    if (activated.type() == QDBusMessage::ReplyMessage)
        return true;
    if (activated.errorName() != u"org.freedesktop.DBus.Error.ServiceUnknown")
        err << "The session bus could not start Tessaly (" << activated.errorMessage() << "); starting it directly.\n";
    if (!start || !start()) {
        err << "Tessaly could not be started.\n";
        return false;
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(IntentsCommandLine::programStartTimeoutMs);
    if (!registered)
        loop.exec();
    if (registered || bus->isServiceRegistered(service).value())
        return true;
    err << "Tessaly did not start in time.\n";
    return false;
}

// `open`, `capture` and `panel`: their forwarded arguments, handed to the copy that runs (started
// when none does) through the single-instance forward.
int forwardToProgram(const IntentsCommandLine::Command &command, QTextStream &err, QDBusConnection connection,
    const IntentsCommandLine::StartProgram &start)
{
    if (!connection.isConnected()) {
        err << ScreenshotIntents::unavailableDialog() << '\n';
        return IntentsCommandLine::noInstance;
    }
    if (!programServing(connection, start, err))
        return IntentsCommandLine::failed;
    // The same forward a second start of the program makes.
    DBusSingleInstanceChannel channel(connection);
    QCoro::Task<bool> forwarding = channel.forward(IntentsCommandLine::forwardedArguments(command));
    if (QCoro::waitFor(forwarding))
        return IntentsCommandLine::ok;
    err << (command.verb == u"open" ? "Tessaly did not take the link.\n" : "Tessaly did not take the request.\n");
    return IntentsCommandLine::failed;
}

} // namespace

const QStringList &IntentsCommandLine::verbs()
{
    static const QStringList list { QStringLiteral("search"), QStringLiteral("latest-code"),
        QStringLiteral("copy-code"), QStringLiteral("code"), QStringLiteral("similar"),
        QStringLiteral("open"), QStringLiteral("screenshots"), QStringLiteral("reindex"),
        QStringLiteral("shortcuts"), QStringLiteral("capture"), QStringLiteral("panel") };
    return list;
}

const QStringList &IntentsCommandLine::captureModes()
{
    static const QStringList list { QStringLiteral("region"), QStringLiteral("full"), QStringLiteral("window"),
        QStringLiteral("interactive") };
    return list;
}

QStringList IntentsCommandLine::forwardedArguments(const Command &command)
{
    if (command.verb == u"open")
        return { openLink(command).toString() };
    if (command.verb == u"capture" && command.arguments.size() == 1 && captureModes().contains(command.arguments.constFirst()))
        return { QStringLiteral("--capture=") + command.arguments.constFirst() };
    if (command.verb == u"panel" && command.arguments.isEmpty())
        return { QStringLiteral("--panel") };
    return {};
}

QStringList IntentsCommandLine::argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

bool IntentsCommandLine::wantsVerb(const QStringList &arguments)
{
    bool json = false;
    const QStringList rest = withoutJson(arguments, &json);
    if (rest.isEmpty())
        return json;
    const QString &first = rest.constFirst();
    if (verbs().contains(first))
        return true;
    // Links, options and paths stay the tray application's (a file name, with its dot, even
    // when no such file exists: the running copy's import says it could not read it); another
    // bare word is a verb we do not know.
    return !first.startsWith(u'-') && !first.contains(u'/') && !first.contains(u':') && !first.contains(u'.')
        && !QFileInfo::exists(first);
}

std::variant<IntentsCommandLine::Command, IntentsCommandLine::UsageError> IntentsCommandLine::parse(
    const QStringList &arguments)
{
    Command command;
    QStringList rest = withoutJson(arguments, &command.json);
    if (rest.isEmpty())
        return usageError(QStringLiteral("No verb given."));
    command.verb = rest.takeFirst();
    if (!verbs().contains(command.verb))
        return usageError(QStringLiteral("Unknown verb: ") + command.verb.left(64));
    const QString &verb = command.verb;
    if (verb == u"search") {
        const QString query = rest.join(u' ');
        if (!IntentInput::isValidQuery(query))
            return usageError(
                QStringLiteral("The query is longer than %1 characters or holds control characters.")
                    .arg(IntentInput::maxQueryLength));
        command.arguments = { query };
        return command;
    }
    if (verb == u"capture") {
        if (command.json || rest.size() != 1 || !captureModes().contains(rest.constFirst()))
            return usageError(QStringLiteral("capture takes one of: ") + captureModes().join(QStringLiteral(", ")) + u'.');
        command.arguments = rest;
        return command;
    }
    if (verb == u"latest-code" || verb == u"shortcuts" || verb == u"panel") {
        if (!rest.isEmpty())
            return usageError(verb + QStringLiteral(" takes no arguments."));
        return command;
    }
    if (verb == u"copy-code" || verb == u"code" || verb == u"similar" || verb == u"open") {
        if (rest.size() != 1 || !IntentInput::parseId(rest.constFirst()))
            return usageError(verb + QStringLiteral(" takes one screenshot UUID."));
        command.arguments = { uuidText(*IntentInput::parseId(rest.constFirst())) };
        return command;
    }
    if (verb == u"screenshots") {
        if (rest.size() == 1 && rest.constFirst() == u"--suggested") {
            command.arguments = rest;
            return command;
        }
        if (!rest.isEmpty() && rest.constFirst() == u"--matching") {
            const QString text = rest.mid(1).join(u' ');
            if (rest.size() < 2 || !IntentInput::isValidQuery(text))
                return usageError(QStringLiteral("--matching takes a text without control characters."));
            command.arguments = { rest.constFirst(), text };
            return command;
        }
    }
    // screenshots <uuid>... and reindex [<uuid>...]
    const std::optional<std::vector<QUuid>> ids = IntentInput::parseIds(rest);
    if (!ids || (verb == u"screenshots" && ids->empty()))
        return usageError(
            verb + QStringLiteral(" takes screenshot UUIDs (at most %1).").arg(IntentInput::maxIds));
    for (const QUuid &id : *ids)
        command.arguments.append(uuidText(id));
    return command;
}

QUrl IntentsCommandLine::openLink(const Command &command)
{
    const std::optional<QUuid> id
        = command.arguments.isEmpty() ? std::nullopt : IntentInput::parseId(command.arguments.constFirst());
    return id ? ScreenshotIntents::deepLinkURL(*id) : QUrl();
}

int IntentsCommandLine::run(const Command &command, QTextStream &out, QTextStream &err,
    QDBusConnection connection, const StartProgram &startProgram)
{
    const QString &verb = command.verb;
    if (verb == u"shortcuts") {
        out << shortcutsText();
        return ok;
    }
    if (verb == u"open" || verb == u"capture" || verb == u"panel")
        return forwardToProgram(command, err, std::move(connection), startProgram);
    QString member;
    QVariantList arguments;
    if (verb == u"search") {
        member = QStringLiteral("Search");
        arguments = { command.arguments.constFirst() };
    } else if (verb == u"latest-code") {
        member = QStringLiteral("LatestCode");
    } else if (verb == u"copy-code" || verb == u"code" || verb == u"similar") {
        member = verb == u"copy-code" ? QStringLiteral("CopyCode")
            : verb == u"code"         ? QStringLiteral("Code")
                                      : QStringLiteral("Similar");
        arguments = { command.arguments.constFirst() };
    } else if (verb == u"screenshots" && command.arguments.value(0) == u"--suggested") {
        member = QStringLiteral("Suggested");
    } else if (verb == u"screenshots" && command.arguments.value(0) == u"--matching") {
        member = QStringLiteral("Matching");
        arguments = { command.arguments.value(1) };
    } else if (verb == u"screenshots" || verb == u"reindex") {
        member = verb == u"reindex" ? QStringLiteral("Reindex") : QStringLiteral("Entities");
        arguments = { command.arguments };
    } else {
        err << usage();
        return badUsage;
    }

    // Asked first rather than told by the call's error: Qt's bus thread hands an error reply on
    // to its own listeners after the call returned, and in a program that ends right away it did
    // so while Qt's types were being torn down, with warnings about invalid types on the console.
    QDBusConnectionInterface *bus = connection.isConnected() ? connection.interface() : nullptr;
    if (!bus || !bus->isServiceRegistered(QString::fromLatin1(DBusSingleInstanceChannel::serviceName)).value()) {
        err << ScreenshotIntents::unavailableDialog() << '\n';
        return noInstance;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(QString::fromLatin1(DBusSingleInstanceChannel::serviceName),
            QLatin1String(IntentsDBusService::objectPath), QLatin1String(IntentsDBusService::interfaceName),
            member);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    const QDBusMessage reply = connection.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString name = reply.errorName();
        if (name == QLatin1String(IntentsDBusService::unavailableError)
            || name == u"org.freedesktop.DBus.Error.ServiceUnknown"
            || name == u"org.freedesktop.DBus.Error.NameHasNoOwner"
            || name == u"org.freedesktop.DBus.Error.UnknownObject") {
            err << ScreenshotIntents::unavailableDialog() << '\n';
            return noInstance;
        }
        if (name == u"org.freedesktop.DBus.Error.InvalidArgs") {
            err << reply.errorMessage() << '\n';
            return badUsage;
        }
        err << "Tessaly could not answer: " << reply.errorMessage() << '\n';
        return failed;
    }
    const QVariantList values = reply.arguments();
    if (member == u"Reindex")
        return ok;
    if (member == u"LatestCode") {
        const QString code = values.value(0).toString();
        err << values.value(1).toString() << '\n';
        if (code.isEmpty())
            return nothingFound;
        if (command.json) {
            QJsonObject object { { QStringLiteral("code"), code } };
            const QJsonObject entity = QJsonDocument::fromJson(values.value(2).toString().toUtf8()).object();
            if (!entity.isEmpty())
                object.insert(QStringLiteral("entity"), entity);
            out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
        } else {
            out << code << '\n';
        }
        return ok;
    }
    if (member == u"CopyCode" || member == u"Code") {
        const QString code = values.value(0).toString();
        if (code.isEmpty())
            return nothingFound;
        printCode(out, code, command.json);
        return ok;
    }
    if (member == u"Similar") {
        if (!command.json)
            out << values.value(0).toString() << '\n';
        const size_t shown = printEntities(
            out, values.value(1).toString(), command.json, size_t(ScreenshotIntents::similarLimit));
        return shown > 0 ? ok : nothingFound;
    }
    // Search shows what its snippet shows; the entity queries list everything.
    const size_t limit = member == u"Search" ? size_t(ScreenshotIntents::snippetSize) : size_t(-1);
    return printEntities(out, values.value(0).toString(), command.json, limit) > 0 ? ok : nothingFound;
}

QString IntentsCommandLine::usage()
{
    return QStringLiteral(
        "Usage: tessaly <verb> [--json] ...\n"
        "  search <query>               the first five screenshots matching the query\n"
        "  latest-code                  copies the newest verification code and prints it\n"
        "  copy-code <uuid>             copies the screenshot's verification code\n"
        "  code <uuid>                  prints the screenshot's verification code\n"
        "  similar <uuid>               screenshots that look like it (at most 20)\n"
        "  open <uuid>                  shows the screenshot in the history panel\n"
        "  screenshots <uuid>...|--matching <text>|--suggested\n"
        "  reindex [<uuid>...]          hands screenshots to the desktop search again\n"
        "  shortcuts                    the actions and their phrases\n"
        "  capture region|full|window|interactive\n"
        "                               starts that capture, as its keyboard shortcut does\n"
        "  panel                        shows or hides the history panel\n"
        "  --json                       screenshots as JSON {id, title, source, createdAt, appName?, "
        "isShared}\n"
        "Exit status: 0 done, 1 nothing found, 2 bad usage, 3 Tessaly is not running, 4 failed.\n");
}

QString IntentsCommandLine::shortcutsText()
{
    return QStringLiteral("Search Screenshots (tessaly search <query>)\n"
                          "  Find screenshots in Tessaly\n"
                          "  Search my screenshots with Tessaly\n"
                          "  Look up screenshots in Tessaly\n"
                          "Latest Code (tessaly latest-code; also the launcher's \"Latest Code\" action)\n"
                          "  Get my latest code from Tessaly\n"
                          "  Copy my verification code from Tessaly\n"
                          "  Latest code in Tessaly\n"
                          "Find Similar Screenshots (tessaly similar <uuid>)\n"
                          "  Find similar screenshots in Tessaly\n"
                          "  Find screenshots like this one in Tessaly\n"
                          "  Show similar screenshots in Tessaly\n");
}

} // namespace tessaly
