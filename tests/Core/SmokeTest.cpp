/*
 * Checks that a Result holds either a value or an error, and that valueOr() falls back to its
 * argument for an error.
 */
#include "Core/Result.h"

#include <gtest/gtest.h>

TEST(Result, CarriesValueOrError)
{
    tessaly::Result<int> good(3);
    tessaly::Result<int> bad(tessaly::makeError(QStringLiteral("nope"), 5));
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(*good, 3);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, 5);
    EXPECT_EQ(bad.valueOr(7), 7);
}
