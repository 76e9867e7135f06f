// Sentence vectors from the user's own embeddings server: which addresses are used, the revision
// the vectors are stored under, and one request to a server on the loopback address.

#include "Platform/Embeddings/LexicalSentenceEmbedding.h"
#include "Platform/Embeddings/LocalServerSentenceEmbeddings.h"
#include "tests/support/OneAnswerServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Configuration = LocalServerSentenceEmbeddings::Configuration;

// The default model lets a test that cares just about the address leave it out; two configurations
// built this way differ in nothing but their URL.
Configuration configuration(const QString &url, const QString &model = QStringLiteral("nomic-embed-text"))
{
    return Configuration { QUrl(url), model };
}

TEST(EmbeddingsLocalServer, OnlyAServerOnThisMachineIsUsed)
{
    struct Case {
        QString url;
        QString model;
        bool used;
    };
    // The accepted rows cover the IPv4 and IPv6 loopback addresses and the name localhost. A
    // private network address is refused like a public one, and so is a good address without a
    // model.
    const Case cases[] = {
        { QStringLiteral("http://127.0.0.1:8080/v1/embeddings"), QStringLiteral("m"), true },
        { QStringLiteral("http://localhost:11434/v1/embeddings"), QStringLiteral("m"), true },
        { QStringLiteral("http://[::1]:8080/v1/embeddings"), QStringLiteral("m"), true },
        // Every screenshot's text is embedded, private ones too: never sent elsewhere, https or not.
        { QStringLiteral("https://embeddings.example.com/v1/embeddings"), QStringLiteral("m"), false },
        { QStringLiteral("http://192.168.1.20:8080/v1/embeddings"), QStringLiteral("m"), false },
        { QStringLiteral("file:///tmp/socket"), QStringLiteral("m"), false },
        { QStringLiteral("http://127.0.0.1:8080/v1/embeddings"), QString(), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(!configuration(c.url, c.model).refusal().has_value(), c.used) << c.url.toStdString();
}

// The revision tells stored vectors of different origin apart, so it must be the same for equal
// settings and change with the model; otherwise vectors that cannot be compared would be mixed.
TEST(EmbeddingsLocalServer, SettingsNameTheServerAndEachModelHasItsOwnRevision)
{
    QTemporaryDir dir;
    // An INI file in the temporary directory keeps the user's own settings out of the test, so the
    // first read finds nothing.
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    EXPECT_FALSE(Configuration::fromSettings(settings)) << "none by default";
    settings.setValue(
        LocalServerSentenceEmbeddings::urlKey, QStringLiteral(" http://127.0.0.1:8080/v1/embeddings "));
    settings.setValue(LocalServerSentenceEmbeddings::modelKey, QStringLiteral("nomic-embed-text"));
    const std::optional<Configuration> read = Configuration::fromSettings(settings);
    ASSERT_TRUE(read);
    // The stored address has a space at each end, as pasted text may; the endpoint must come out
    // without them.
    EXPECT_EQ(read->endpoint, QUrl(QStringLiteral("http://127.0.0.1:8080/v1/embeddings")));

    const qint64 revision = read->revision();
    // Server revisions start at revisionBase, which keeps them apart from the small number used by
    // the lexical embedding.
    EXPECT_GE(revision, LocalServerSentenceEmbeddings::revisionBase);
    EXPECT_NE(revision, LexicalSentenceEmbedding::kRevision);
    // A configuration built separately from the same address and model gives the same number, so
    // vectors stored earlier stay usable after a restart.
    EXPECT_EQ(revision, configuration(QStringLiteral("http://127.0.0.1:8080/v1/embeddings")).revision());
    EXPECT_NE(revision,
        configuration(QStringLiteral("http://127.0.0.1:8080/v1/embeddings"), QStringLiteral("bge-m3"))
            .revision());
    const LocalServerSentenceEmbeddings embeddings(*read);
    EXPECT_EQ(embeddings.currentRevision(QStringLiteral("de")), revision);
    // As with the lexical embedding, no language means revision 0, even with a server configured.
    EXPECT_EQ(embeddings.currentRevision(QString()), 0);
}

TEST(EmbeddingsLocalServer, AnswersGiveTheirFirstVectorOrNone)
{
    struct Case {
        const char *body;
        std::optional<std::vector<float>> expected;
    };
    // A vector is taken whole or not at all: in the row with [1,"2"] the string spoils the answer,
    // and the valid 1 is not returned alone. An empty list also counts as no vector.
    const Case cases[] = {
        { R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":[0.5,-1,2e-3]}]})",
            std::vector<float> { 0.5f, -1.0f, 0.002f } },
        { R"({"data":[]})", std::nullopt },
        { R"({"data":[{"embedding":[]}]})", std::nullopt },
        { R"({"data":[{"embedding":[1,"2"]}]})", std::nullopt },
        { R"({"error":{"message":"model not found"}})", std::nullopt },
        { "not json", std::nullopt },
    };
    // Two optionals without a value compare equal, so one check serves both the good and the bad
    // answers.
    for (const Case &c : cases)
        EXPECT_EQ(LocalServerSentenceEmbeddings::vectorFromAnswer(QByteArray(c.body)), c.expected) << c.body;
}

TEST(EmbeddingsLocalServer, AVectorIsAskedOfTheServerWithTheModelAndText)
{
    // The quarter steps 0.25 and 0.75 are exact in binary, so the floats can be compared without a
    // tolerance.
    OneAnswerServer server(R"({"data":[{"embedding":[0.25,0.75]}]})");
    const LocalServerSentenceEmbeddings embeddings(configuration(server.url()));
    const auto embedding = embeddings.sentenceEmbedding(QStringLiteral("en"));
    ASSERT_TRUE(embedding);
    EXPECT_EQ(embedding->language(), QStringLiteral("en"));
    EXPECT_EQ(embedding->vector(QStringLiteral("Invoice 2024-031")), (std::vector<float> { 0.25f, 0.75f }));
    // The recorded body is read after vector() has returned, because the request is made by that
    // call and not when the embedding is created.
    const QJsonObject sent = QJsonDocument::fromJson(server.body).object();
    EXPECT_EQ(sent.value(QStringLiteral("model")).toString(), QStringLiteral("nomic-embed-text"));
    EXPECT_EQ(sent.value(QStringLiteral("input")).toString(), QStringLiteral("Invoice 2024-031"));
}

TEST(EmbeddingsLocalServer, AFailingServerGivesNoVector)
{
    // The body is valid JSON but holds no data, and the status is an error, so no vector may come
    // of it.
    OneAnswerServer failing(R"({"error":"overloaded"})", "503 Service Unavailable");
    EXPECT_FALSE(LocalServerSentenceEmbeddings(configuration(failing.url()))
                     .sentenceEmbedding(QStringLiteral("en"))
                     ->vector(QStringLiteral("text")));
    // Nothing listens on a port that was just closed.
    QTcpServer closed;
    // No port is given, so the system picks a free one.
    closed.listen(QHostAddress::LocalHost);
    // The port must be read before close(), after which serverPort() returns 0.
    const QString url = QStringLiteral("http://127.0.0.1:%1/v1/embeddings").arg(closed.serverPort());
    closed.close();
    // An embedding is expected even with nobody listening; the refused connection shows up as a
    // missing vector, not as a missing embedding.
    EXPECT_FALSE(LocalServerSentenceEmbeddings(configuration(url))
                     .sentenceEmbedding(QStringLiteral("en"))
                     ->vector(QStringLiteral("text")));
}

} // namespace
