// The language model the settings choose, and the text services built over it.

#include "ShellTestSupport.h"

#include "Intelligence/GroupNamingService.h"
#include "Platform/LanguageModel/LocalServerConfiguration.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

TEST(ShellLanguageModelWiring, NoModelIsConfiguredByDefault)
{
    ShellFixture f;
    AppServices &services = f.start();
    ASSERT_TRUE(services.languageModel());
    EXPECT_EQ(services.languageModel()->availability(),
        LanguageModelAvailability::unavailable(LanguageModelAvailability::Reason::notEnabled));
    EXPECT_TRUE(services.groupNamingService());
    EXPECT_EQ(services.smartTextEnvironment().model, services.languageModel());
}

TEST(ShellLanguageModelWiring, TheSettingsChooseALoopbackServerAndRefuseAPlainHttpOne)
{
    struct Case {
        const char *url;
        bool available;
    };
    for (const Case &c : { Case { "http://127.0.0.1:8080/v1/chat/completions", true },
             Case { "http://10.1.2.3:8080/v1/chat/completions", false } }) {
        ShellFixture f;
        f.settings->defaults().setValue(LocalServerConfiguration::urlKey, QString::fromLatin1(c.url));
        f.settings->defaults().setValue(LocalServerConfiguration::modelKey, QStringLiteral("llama3.2"));
        AppServices &services = f.start();
        EXPECT_EQ(services.languageModel()->availability().isAvailable(), c.available) << c.url;
    }
}

} // namespace
