// The local model server in the On-device AI card: the address and model name stored as they
// are edited (an emptied field removes its key), and the connection test's line for a server
// that offers the model, one that does not, an address the program refuses and one where nobody
// listens.

#include "Platform/LanguageModel/LocalServerConnectionTest.h"
#include "tessaly/Settings/OnDeviceAISettings.h"
#include "tests/support/OneAnswerServer.h"
#include "tests/support/TaskWait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

struct Card {
    Card()
        : defaults(dir.filePath(QStringLiteral("Tessaly.conf")), QSettings::IniFormat)
        , card({}, &defaults)
    {
    }
    void enter(QLineEdit *field, const QString &text)
    {
        field->setText(text);
        Q_EMIT field->editingFinished();
    }

    QTemporaryDir dir;
    QSettings defaults;
    OnDeviceAISettings card;
};

// A port where nobody listens: one a server had and gave back.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

TEST(SettingsModelServer, TheFieldsStoreTheSettingsTheModelIsBuiltFrom)
{
    Card c;
    ASSERT_TRUE(c.card.serverAddress());
    EXPECT_EQ(c.card.serverAddress()->accessibleName(), QStringLiteral("Model server address"));
    c.enter(c.card.serverAddress(), QStringLiteral("  http://127.0.0.1:8080/v1/chat/completions "));
    c.enter(c.card.modelName(), QStringLiteral("qwen2.5:3b"));
    EXPECT_EQ(c.defaults.value(LocalServerConfiguration::urlKey).toString(),
        QStringLiteral("http://127.0.0.1:8080/v1/chat/completions"));
    const std::optional<LocalServerConfiguration> built = LocalServerConfiguration::fromSettings(c.defaults);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->modelName, QStringLiteral("qwen2.5:3b"));
    EXPECT_FALSE(built->refusal());
    c.enter(c.card.serverAddress(), QString());
    EXPECT_FALSE(c.defaults.contains(LocalServerConfiguration::urlKey));
    // A card opened over stored settings shows them.
    OnDeviceAISettings again({}, &c.defaults);
    EXPECT_EQ(again.modelName()->text(), QStringLiteral("qwen2.5:3b"));
    // Without settings there are no fields.
    OnDeviceAISettings reportOnly({});
    EXPECT_EQ(reportOnly.serverAddress(), nullptr);
}

TEST(SettingsModelServer, TestConnectionSaysWhatTheServerAnswered)
{
    OneAnswerServer offers(R"({"object":"list","data":[{"id":"llama3"},{"id":"qwen2.5:3b"}]})");
    OneAnswerServer lacks(R"({"object":"list","data":[{"id":"llama3"}]})");
    OneAnswerServer notAList("<html>hello</html>", "200 OK");
    struct Case {
        const char *name;
        QString address;
        QString expected;
    };
    const QString chat = QStringLiteral("/v1/chat/completions");
    const Case cases[] = {
        { "offers the model", offers.url(chat), QStringLiteral("Connected: 127.0.0.1 answers and offers “qwen2.5:3b”.") },
        { "lacks the model", lacks.url(chat),
            QStringLiteral("Connected, but the server offers no model named “qwen2.5:3b” (it offers llama3).") },
        { "answers something else", notAList.url(chat),
            QStringLiteral("No answer from 127.0.0.1: the server's answer is not a list of models.") },
        { "plain http elsewhere", QStringLiteral("http://models.example.org/v1/chat/completions"),
            QStringLiteral("Not used: refusing to send text to models.example.org over plain http: use https, or a "
                           "server on this machine (localhost, 127.0.0.1 or ::1).") },
        { "nobody listens", QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(closedPort()),
            QStringLiteral("No answer from 127.0.0.1: Connection refused.") },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Card c;
        c.card.serverAddress()->setText(k.address);
        c.card.modelName()->setText(QStringLiteral("qwen2.5:3b"));
        wait(c.card.testConnection());
        EXPECT_EQ(c.card.testResult()->text(), k.expected);
        EXPECT_TRUE(c.card.testConnectionButton()->isEnabled());
        // What was tested is what is stored.
        EXPECT_EQ(c.defaults.value(LocalServerConfiguration::urlKey).toString(), k.address);
    }
    // The request went to the models list next to the chat address, and carried no text.
    EXPECT_TRUE(offers.received.startsWith("GET /v1/models HTTP/1.1")) << offers.received.constData();
    EXPECT_TRUE(offers.body.isEmpty());
}

TEST(SettingsModelServer, WithoutAnAddressTheTestAsksForOne)
{
    Card c;
    wait(c.card.testConnection());
    EXPECT_EQ(c.card.testResult()->text(), QStringLiteral("Enter the address of your model server first."));
}

TEST(SettingsModelServer, TheModelsAddressStandsNextToTheChatAddress)
{
    const struct {
        const char *endpoint;
        const char *models;
    } cases[] = {
        { "http://127.0.0.1:8080/v1/chat/completions", "http://127.0.0.1:8080/v1/models" },
        { "http://localhost:11434/v1/chat/completions/", "http://localhost:11434/v1/models" },
        { "https://llm.example.org/api/v1/", "https://llm.example.org/api/v1/models" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalServerConnectionTest::modelsURL(QUrl(QString::fromLatin1(c.endpoint))).toString(),
            QString::fromLatin1(c.models))
            << c.endpoint;
}
