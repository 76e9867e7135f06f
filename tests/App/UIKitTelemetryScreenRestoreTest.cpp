// The screen-view modifier hands the screen that was current back when its view hides, unless
// another view made itself current meanwhile.

#include "Telemetry/TelemetryService.h"
#include "tessaly/UIKit/TelemetryScreenModifier.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// The facade's current screen, kept here.
struct Screens {
    std::optional<ProductScreen> current;
    QList<ProductScreen> reported;
    TelemetryScreenModifier *apply(QWidget &view, ProductScreen screen)
    {
        return TelemetryScreenModifier::apply(
            &view, screen,
            [this](ProductScreen shown) {
                current = shown;
                reported << shown;
            },
            [this] { return current; });
    }
};

} // namespace

TEST(UIKitTelemetryScreenRestore, ClosingAWindowGivesTheScreenUnderItBack)
{
    Screens screens;
    QWidget panel, quickLook, settings, editor;
    screens.apply(panel, ProductScreen::library);
    screens.apply(quickLook, ProductScreen::detail);
    screens.apply(settings, ProductScreen::settings);
    screens.apply(editor, ProductScreen::editor);

    // The first view finds nothing to restore: its own screen stays.
    panel.show();
    panel.hide();
    EXPECT_EQ(screens.current, ProductScreen::library);

    panel.show();
    quickLook.show();
    EXPECT_EQ(screens.current, ProductScreen::detail);
    editor.show();
    editor.hide();
    EXPECT_EQ(screens.current, ProductScreen::detail);
    quickLook.hide();
    EXPECT_EQ(screens.current, ProductScreen::library);

    // Settings opened over the preview: closing the preview leaves settings current.
    quickLook.show();
    settings.show();
    quickLook.hide();
    EXPECT_EQ(screens.current, ProductScreen::settings);
}

TEST(UIKitTelemetryScreenRestore, TheProgramsFacadeIsTheDefault)
{
    TelemetryService::resetForTesting();
    QWidget panel, quickLook;
    TelemetryScreenModifier::apply(&panel, ProductScreen::library);
    TelemetryScreenModifier::apply(&quickLook, ProductScreen::detail);
    panel.show();
    quickLook.show();
    EXPECT_EQ(TelemetryService::currentScreen(), ProductScreen::detail);
    quickLook.hide();
    EXPECT_EQ(TelemetryService::currentScreen(), ProductScreen::library);
    TelemetryService::resetForTesting();
}
