/*
 * Checks that the fake thermal source signals on each setState(), repeats included, and counts its
 * connected observers.
 */
#include "Platform/Thermal/FakeThermalStateSource.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

TEST(FakeThermalStateSourceTest, EverySetAnnouncesAndCountsObservers)
{
    FakeThermalStateSource source(ThermalState::fair);
    EXPECT_EQ(source.currentState(), ThermalState::fair);
    EXPECT_EQ(source.observerCount(), 0);

    int notices = 0;
    QObject::connect(&source, &ThermalStateSource::stateChanged, [&] { ++notices; });
    EXPECT_EQ(source.observerCount(), 1);

    source.setState(ThermalState::serious);
    source.setState(ThermalState::serious); // repeats are announced too
    EXPECT_EQ(notices, 2);
    // The notice count stays at 2 although the state changes, so a test can make the state differ
    // from what observers were last told.
    source.setStateSilently(ThermalState::critical);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(source.currentState(), ThermalState::critical);
}

} // namespace
