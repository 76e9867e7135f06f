/*
 * Runs CloudBackendChoice::choose over a table of settings, container paths and environment
 * values, and checks the kind of back-end chosen, whether a reason is given, and the path kept for
 * the embedded one.
 */
#include "Platform/Cloud/CloudBackendChoice.h"

#include <gtest/gtest.h>

using namespace tessaly;

TEST(CloudBackendChoice, SyncRunsOnlyWhenACloudIsConfigured)
{
    using Kind = CloudBackendChoice::Kind;
    // The rows that end in an embedded back-end all use this path, which lets the loop compare
    // against it directly.
    const QString folder = QStringLiteral("/srv/cloud");
    const struct {
        const char *what;
        QString setting, path, environment;
        Kind kind;
        // A reason is expected when a request cannot be met, as with an unknown name or embedded
        // without a path. Switching off on purpose, or configuring nothing, stays silent.
        bool explained;
    } cases[] = {
        { "nothing configured", {}, {}, {}, Kind::none, false },
        { "a container path alone", {}, folder, {}, Kind::embedded, false },
        { "embedded with a path", QStringLiteral("embedded"), folder, {}, Kind::embedded, false },
        { "embedded without a path", QStringLiteral("embedded"), {}, {}, Kind::none, true },
        { "switched off with a path", QStringLiteral("none"), folder, {}, Kind::none, false },
        { "the environment overrides the setting", QStringLiteral("none"), folder, QStringLiteral("Embedded"),
            Kind::embedded, false },
        { "the environment switches off", {}, folder, QStringLiteral("off"), Kind::none, false },
        { "postgres, its settings read apart", QStringLiteral("postgres"), folder, {}, Kind::postgres,
            false },
        { "postgres from the environment", {}, {}, QStringLiteral("Postgres"), Kind::postgres, false },
        { "an unknown name", QStringLiteral("ftp"), folder, {}, Kind::none, true },
        { "a blank path", {}, QStringLiteral("  "), {}, Kind::none, false },
    };
    for (const auto &c : cases) {
        // A non-empty environment value wins over the setting, and its case does not matter:
        // "Embedded" overrides "none".
        const CloudBackendChoice choice = CloudBackendChoice::choose(c.setting, c.path, c.environment);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        EXPECT_EQ(!choice.reason.isEmpty(), c.explained) << c.what;
        if (c.kind == Kind::embedded) {
            EXPECT_EQ(choice.containerPath, folder) << c.what;
        }
    }
}
