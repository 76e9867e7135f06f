/*
 * Checks that uuidText() and parseUuid() agree on one form, 36 characters with hyphens and no
 * braces, written in upper case but read in either case.
 */
#include "Core/Uuid.h"

#include <gtest/gtest.h>

using tessaly::parseUuid;
using tessaly::uuidText;

TEST(Uuid, TextIsUpperCaseWithoutBraces)
{
    const QUuid id = QUuid::fromString(u"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}");
    EXPECT_EQ(uuidText(id), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(parseUuid(uuidText(id)), id);
    EXPECT_EQ(parseUuid(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"), id);
    // The all-zero id is a valid value: an empty optional would not equal QUuid(), so this also
    // proves that parsing succeeded.
    EXPECT_EQ(parseUuid(u"00000000-0000-0000-0000-000000000000"), QUuid());
}

TEST(Uuid, RefusesOtherForms)
{
    // Length alone is not enough: the last text has 36 characters, a space followed by an id one
    // digit short.
    const char16_t *texts[] = {
        u"",
        u"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
        u"6ba7b8109dad11d180b400c04fd430c8",
        u"6ba7b810-9dad-11d1-80b4-00c04fd430c",
        u"6ba7b810-9dad-11d1-80b4-00c04fd430c8a",
        u"6ba7b810-9dad-11d1-80b4_00c04fd430c8",
        u"6ba7b810-9dad-11d1-80b4-00c04fd430cg",
        u"../../../../../../../../../../../etc",
        u" 6ba7b810-9dad-11d1-80b4-00c04fd430c",
    };
    for (const char16_t *text : texts)
        EXPECT_FALSE(parseUuid(QStringView(text)).has_value()) << QString::fromUtf16(text).toStdString();
}
