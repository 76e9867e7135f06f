/*
 * Checks a configured server by asking for its list of models, without sending any prompt. run()
 * refuses a configuration that must not be used, derives the list's address with modelsURL(),
 * fetches it and hands the body to interpret(). describe() then words the result for the user, and
 * reads the detail differently for each outcome: a reason, or the names on offer.
 */
#include "Platform/LanguageModel/LocalServerConnectionTest.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace tessaly {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("LocalServerConnectionTest", text);
}
// The list is small; anything larger is not a models list.
constexpr qint64 largestAnswer = 1 << 20;
} // namespace

QUrl LocalServerConnectionTest::modelsURL(const QUrl &endpoint)
{
    QUrl url = endpoint;
    QString path = url.path();
    const QString completions = QStringLiteral("/chat/completions");
    // Trailing slashes go first, or the suffix would not match: /v1/chat/completions/ becomes
    // /v1/models. A path without the suffix, such as /v1, just gets /models appended.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.endsWith(completions))
        path.chop(completions.size());
    url.setPath(path + QStringLiteral("/models"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

LocalServerConnectionTest::Result LocalServerConnectionTest::interpret(const QByteArray &body, const QString &modelName)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that is not JSON, or not an object, yields an empty object here, so it fails the
    // array test below like any other wrong answer.
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isArray())
        return { Outcome::noAnswer, tr("the server's answer is not a list of models") };
    QStringList names;
    for (const QJsonValue &model : data.toArray())
        names << model.toObject().value(QLatin1String("id")).toString();
    // The match is exact and case-sensitive.
    if (names.contains(modelName))
        return { Outcome::connected, {} };
    return { Outcome::modelMissing, names.join(QStringLiteral(", ")) };
}

QCoro::Task<LocalServerConnectionTest::Result> LocalServerConnectionTest::run(
    LocalServerConfiguration configuration, std::chrono::milliseconds timeout)
{
    // Checked before any network object exists, so a refused address is never contacted.
    if (const std::optional<QString> refusal = configuration.refusal())
        co_return Result { Outcome::refused, *refusal };
    auto manager = std::make_unique<QNetworkAccessManager>();
    // The same rules as the requests themselves: no proxy between this machine and its server,
    // no redirect to somewhere else.
    manager->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(modelsURL(configuration.endpoint));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(timeout.count()));
    QPointer<QNetworkReply> reply = manager->get(request);
    // Waiting on a reply that has already finished would never resume, as its signal has passed.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    // The QPointer turns null if the reply was deleted during the wait.
    if (!reply)
        co_return Result { Outcome::noAnswer, tr("the request was dropped") };
    // Declared after the manager, so the reply is destroyed before the manager that is its parent.
    std::unique_ptr<QNetworkReply> owned(reply.data());
    if (owned->error() != QNetworkReply::NoError)
        co_return Result { Outcome::noAnswer, owned->errorString() };
    // Tested before reading, so an oversized body is neither copied nor parsed; exactly 1048576
    // bytes still passes.
    if (owned->bytesAvailable() > largestAnswer)
        co_return Result { Outcome::noAnswer, tr("the server's answer is not a list of models") };
    co_return interpret(owned->readAll(), configuration.modelName);
}

QString LocalServerConnectionTest::describe(const Result &result, const LocalServerConfiguration &configuration)
{
    switch (result.outcome) {
    case Outcome::refused:
        return tr("Not used: %1.").arg(result.detail);
    case Outcome::noAnswer:
        return tr("No answer from %1: %2.").arg(configuration.endpoint.host(), result.detail);
    case Outcome::modelMissing:
        // The detail is empty when the server listed no models, and the shorter sentence avoids an
        // empty pair of brackets.
        return result.detail.isEmpty()
            ? tr("Connected, but the server offers no model named \u201C%1\u201D.").arg(configuration.modelName)
            : tr("Connected, but the server offers no model named \u201C%1\u201D (it offers %2).")
                  .arg(configuration.modelName, result.detail);
    case Outcome::connected:
        return tr("Connected: %1 answers and offers \u201C%2\u201D.")
            .arg(configuration.endpoint.host(), configuration.modelName);
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace tessaly
