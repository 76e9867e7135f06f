/*
 * Checks that the gate is a plain on/off flag shared by the whole process, where the last call
 * decides and other threads see the result.
 */
#include "Persistence/OnboardingPacingGate.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tessaly;

namespace {

TEST(OnboardingPacingGateTest, StartsReleasedAndFollowsTheLastCall)
{
    EXPECT_FALSE(OnboardingPacingGate::isEngaged());

    OnboardingPacingGate::engage();
    EXPECT_TRUE(OnboardingPacingGate::isEngaged());

    // No counting: two engages are undone by one release.
    OnboardingPacingGate::engage();
    OnboardingPacingGate::release();
    EXPECT_FALSE(OnboardingPacingGate::isEngaged());

    OnboardingPacingGate::release();
    EXPECT_FALSE(OnboardingPacingGate::isEngaged());
}

TEST(OnboardingPacingGateTest, ReadersOnOtherThreadsSeeTheFlag)
{
    OnboardingPacingGate::engage();
    std::vector<std::thread> readers;
    // Holds char because the elements of a std::vector<bool> share bytes, and threads writing
    // neighbouring ones would race.
    std::vector<char> seen(4, 0);
    for (size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&seen, i] { seen[i] = OnboardingPacingGate::isEngaged(); });
    for (auto &reader : readers)
        reader.join();
    // Comes after the joins, so no reader can see the flag already released, and leaves it off for
    // later tests.
    OnboardingPacingGate::release();
    for (char value : seen)
        EXPECT_TRUE(value);
}

} // namespace
