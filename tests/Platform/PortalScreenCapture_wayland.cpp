// The screenshot portal as a Wayland desktop has it: xdg-desktop-portal with its wlroots
// back-end over a headless sway (scripts/wayland-session), reached by the capture layer like any
// client of the session bus.
#include "Platform/ScreenCapture/PortalScreenCapture.h"
#include "Platform/ScreenCapture/SessionScreenCapture.h"
#include "tests/support/TaskWait.h"
#include "tests/support/WaylandSession.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

class RealPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TESSALY_REQUIRE_WAYLAND_SESSION();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    }

    // The failure a request ends with; nullopt when it did not throw.
    template <typename T>
    static std::optional<ScreenCaptureError> failureOf(QCoro::Task<T> task)
    {
        try {
            wait(std::move(task));
        } catch (const ScreenCaptureError &error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(RealPortalTest, TheSessionCapturesThroughThePortal)
{
    EXPECT_TRUE(SessionScreenCapture::isWaylandSession(QProcessEnvironment::systemEnvironment()));
    const std::unique_ptr<ScreenCapture> layer = SessionScreenCapture::make();
    ASSERT_NE(dynamic_cast<PortalScreenCapture *>(layer.get()), nullptr);
    EXPECT_TRUE(layer->isAvailable());
}

TEST_F(RealPortalTest, AFullScreenGrabHasThePixelsTheCompositorShows)
{
    PortalScreenCapture layer;
    const std::vector<CaptureDisplay> displays = PortalScreenCapture::toolkitDisplays();
    ASSERT_EQ(displays.size(), 1u);
    const CaptureDisplay display = displays.front();
    PatternWindow window;
    ASSERT_TRUE(window.showOn(display.name));
    const QImage reference = grimPicture(display.name);
    ASSERT_FALSE(reference.isNull());
    const QImage image = wait(layer.captureImage(display.frame));
    ASSERT_EQ(image.size(), reference.size());
    EXPECT_EQ(differingPixels(image, reference, 2), 0);

    // A rectangle is cut from the whole output.
    const QRect part(100, 60, 300, 200);
    const QImage cut = wait(layer.captureImage(part));
    ASSERT_EQ(cut.size(), part.size());
    EXPECT_EQ(differingPixels(cut, reference.copy(part), 2), 0);
}

TEST_F(RealPortalTest, ADialogThisPortalCannotShowEndsAsAFailureNotAsACancel)
{
    // The wlroots back-end has no dialog of its own: it runs an area picker (slurp), which this
    // desktop does not have, and the portal then ends the request with response 2.
    PortalScreenCapture layer;
    const std::optional<ScreenCaptureError> failure = failureOf(layer.pickImage());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), ScreenCaptureError::Code::portalFailed);
}

} // namespace
} // namespace tessaly::test
