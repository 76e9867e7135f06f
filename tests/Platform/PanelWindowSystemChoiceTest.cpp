// Which desktop layer the panel gets for each of Qt's platform plugins, and how the Wayland
// layer follows the application's activity in place of the desktop's active window.

#include "Platform/PanelWindow/PanelWindowSystemFactory.h"
#include "Platform/PanelWindow/WaylandPanelWindowSystem.h"
#include "Platform/PanelWindow/X11PanelWindowSystem.h"
#include "Platform/Windowing/WindowPositions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaly {
namespace {

struct PlatformCase {
    const char *platform;
    bool wayland;
};

class PanelWindowSystemChoice : public ::testing::TestWithParam<PlatformCase> { };

TEST_P(PanelWindowSystemChoice, TheLayerFollowsThePlatformPlugin)
{
    const PlatformCase c = GetParam();
    const QString name = QString::fromLatin1(c.platform);
    EXPECT_EQ(WindowPositions::granted(name), !c.wayland);
    const std::unique_ptr<PanelWindowSystem> layer = makePanelWindowSystem(name);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(dynamic_cast<WaylandPanelWindowSystem *>(layer.get()) != nullptr, c.wayland);
    EXPECT_EQ(dynamic_cast<X11PanelWindowSystem *>(layer.get()) != nullptr, !c.wayland);
    EXPECT_EQ(layer->grantsWindowPositions(), !c.wayland);
    // Both read the displays from Qt.
    EXPECT_FALSE(layer->screens().empty());
}

INSTANTIATE_TEST_SUITE_P(Plugins, PanelWindowSystemChoice,
    ::testing::Values(PlatformCase { "wayland", true }, PlatformCase { "wayland-egl", true },
        PlatformCase { "xcb", false }, PlatformCase { "offscreen", false }, PlatformCase { "", false }),
    [](const auto &info) {
        std::string name = info.param.platform;
        std::replace(name.begin(), name.end(), '-', '_');
        return name.empty() ? std::string("none") : name;
    });

TEST(PanelWindowSystemChoice, ThisRunsPluginPlacesWindows)
{
    // The tests run on the offscreen plugin.
    EXPECT_TRUE(WindowPositions::granted());
    EXPECT_TRUE(makePanelWindowSystem()->grantsWindowPositions());
}

// Our windows losing the keyboard is another program's window turned to (whose is unknown);
// getting it back is ours. Only a change is news.
TEST(WaylandPanelWindowSystem, TheActiveWindowFollowsTheApplicationsActivity)
{
    WaylandPanelWindowSystem layer;
    int changes = 0;
    QObject::connect(&layer, &PanelWindowSystem::activeWindowChanged, [&changes] { ++changes; });
    const qint64 own = QCoreApplication::applicationPid();
    const struct {
        bool active;
        std::optional<qint64> pid;
        int signals;
    } steps[] = { { true, own, 1 }, { true, own, 1 }, { false, std::nullopt, 2 }, { false, std::nullopt, 2 },
        { true, own, 3 } };
    // From a known start: inactive.
    layer.applicationActivityChanged(false);
    changes = 0;
    for (const auto &step : steps) {
        layer.applicationActivityChanged(step.active);
        EXPECT_EQ(layer.activeWindowPid(), step.pid);
        EXPECT_EQ(changes, step.signals);
    }
}

} // namespace
} // namespace tessaly
