/*
 * Turns texts into vectors by posting them to a configured HTTP server and reading the JSON it
 * answers. A configuration comes from fromSettings() and has to pass refusal() before an object is
 * built from it, because the later steps use it unchecked. Each embedding handed out carries its
 * own copy of that configuration, so it stays usable after the object that made it is gone.
 */
#include "Platform/Embeddings/LocalServerSentenceEmbeddings.h"

#include "Core/Logging.h"
#include "Platform/Embeddings/Cld2LanguageRecognizer.h"
#include "Platform/Embeddings/LexicalSentenceEmbedding.h"
#include "Platform/LanguageModel/LocalServerConfiguration.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcServerEmbeddings, "embeddings")

namespace {

class ServerSentenceEmbedding final : public SentenceEmbedding {
public:
    ServerSentenceEmbedding(LocalServerSentenceEmbeddings::Configuration configuration, QString language)
        : m_configuration(std::move(configuration))
        , m_language(std::move(language))
    {
    }
    QString language() const override { return m_language; }
    qint64 revision() const override { return m_configuration.revision(); }
    // Known only from the server's answers.
    int dimension() const override { return 0; }

    // Makes an asynchronous request look synchronous by running a local event loop until the reply
    // finishes. The network manager is created per call, so it belongs to the calling thread and
    // parallel calls share nothing.
    std::optional<std::vector<float>> vector(const QString &text) const override
    {
        QJsonObject body;
        body.insert(QStringLiteral("model"), m_configuration.modelName);
        body.insert(QStringLiteral("input"), text);
        QNetworkRequest request(m_configuration.endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // A redirect is not followed, so the text is sent to the configured endpoint and not on to
        // a host that refusal() never looked at.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // A worker thread of the embedding engine, never the GUI thread: waiting here blocks no
        // window, and the loop ends with the reply or the time-out.
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        // Aborting makes the reply emit finished() with an error, so a time-out leaves the loop
        // and returns through the same path as any other failure.
        QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        timer.start(LocalServerSentenceEmbeddings::timeout);
        loop.exec();
        // The body, the error and its text all have to be read before the reply is deleted below.
        const QByteArray answer = reply->readAll();
        const bool failed = reply->error() != QNetworkReply::NoError;
        if (failed)
            qCDebug(lcServerEmbeddings).noquote()
                << "vector: the embeddings server failed:" << reply->errorString();
        delete reply;
        if (failed)
            return std::nullopt;
        return LocalServerSentenceEmbeddings::vectorFromAnswer(answer);
    }

private:
    LocalServerSentenceEmbeddings::Configuration m_configuration;
    QString m_language;
};

} // namespace

std::optional<LocalServerSentenceEmbeddings::Configuration>
LocalServerSentenceEmbeddings::Configuration::fromSettings(const QSettings &settings)
{
    const QString url = settings.value(urlKey).toString().trimmed();
    if (url.isEmpty())
        return std::nullopt;
    // Strict parsing leaves a malformed address as an invalid URL instead of repairing it, and
    // refusal() then reports it. An address of blanks only was trimmed to nothing above and counts
    // as not set.
    return Configuration { QUrl(url, QUrl::StrictMode), settings.value(modelKey).toString().trimmed() };
}

// Checks from the general to the particular: the host can only be judged once the URL is known to
// be valid and to have one. User info is cut from the quoted address so that a password does not
// end up in the message.
std::optional<QString> LocalServerSentenceEmbeddings::Configuration::refusal() const
{
    const QString scheme = endpoint.scheme().toLower();
    if (!endpoint.isValid() || endpoint.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("the embeddings server address \"%1\" is not an http or https URL")
            .arg(endpoint.toString(QUrl::RemoveUserInfo));
    if (!LocalServerConfiguration::isLoopbackHost(endpoint.host()))
        return QStringLiteral(
            "refusing to send screenshot text to %1: the embeddings server must run on this "
            "machine (localhost, 127.0.0.1 or ::1)")
            .arg(endpoint.host());
    if (modelName.isEmpty())
        return QStringLiteral("no embeddings model name is set");
    return std::nullopt;
}

// Derives the number from the configuration alone, so the same address and model give the same
// revision after a restart. The low 31 bits of the hash are added to the base, giving values from
// 1099511627776 to 1101659111423. User info is left out, so a changed password keeps stored
// vectors valid.
qint64 LocalServerSentenceEmbeddings::Configuration::revision() const
{
    // The line break keeps the two parts apart; without it, moving a character from the end of the
    // address to the start of the name would give the same bytes.
    const QByteArray identity = endpoint.toString(QUrl::RemoveUserInfo).toUtf8() + '\n' + modelName.toUtf8();
    return revisionBase + qint64(LexicalSentenceEmbedding::fnv1a64(identity) & 0x7fffffffull);
}

LocalServerSentenceEmbeddings::LocalServerSentenceEmbeddings(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

std::optional<QString> LocalServerSentenceEmbeddings::dominantLanguage(const QString &text) const
{
    return Cld2LanguageRecognizer::dominantLanguage(text);
}

std::shared_ptr<const SentenceEmbedding> LocalServerSentenceEmbeddings::sentenceEmbedding(
    const QString &language) const
{
    if (language.isEmpty())
        return nullptr;
    return std::make_shared<const ServerSentenceEmbedding>(m_configuration, language);
}

qint64 LocalServerSentenceEmbeddings::currentRevision(const QString &language) const
{
    return language.isEmpty() ? 0 : m_configuration.revision();
}

std::optional<std::vector<float>> LocalServerSentenceEmbeddings::vectorFromAnswer(const QByteArray &body)
{
    // Invalid JSON, a missing key or a value of the wrong type becomes an empty array here, so one
    // emptiness test covers them all.
    const QJsonArray data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toArray();
    if (data.isEmpty())
        return std::nullopt;
    const QJsonArray components = data.first().toObject().value(QStringLiteral("embedding")).toArray();
    if (components.isEmpty())
        return std::nullopt;
    std::vector<float> vector;
    vector.reserve(size_t(components.size()));
    for (const QJsonValue &component : components) {
        // One bad component rejects the whole vector, since leaving it out would shift those
        // behind it: [0.6, 0.8] gives two components, [0.6, null, 0.8] gives none.
        if (!component.isDouble() || !std::isfinite(component.toDouble()))
            return std::nullopt;
        vector.push_back(float(component.toDouble()));
    }
    return vector;
}

} // namespace tessaly
