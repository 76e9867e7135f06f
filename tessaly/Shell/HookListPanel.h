/*
 * Builds the constant tables through which the members of the history panel's, top bar's, feed's
 * and Quick Look's structs can be visited by name. Each HookList specialization holds a readable
 * struct name and a tuple of name and pointer pairs; a reader applies the pointers to a struct
 * that has been filled and so finds what each named member holds. Every list in this header has an
 * assertion at the end that its length equals the struct's member count. To change one of these
 * structs, change its definition and its list in the same step, or any source file that includes
 * this header stops compiling.
 */
#pragma once

#include "tessaly/Shell/HookListMembers.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/PanelTopBar.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"

namespace tessaly {

// The hook lists of the history panel, its feed and Quick Look.

template<>
struct HookList<HistoryPanel::Dependencies> {
    // This text carries the enclosing class because several structs here share the short names
    // Dependencies, Actions or Services. Nothing ties it to the type, so a rename must be repeated
    // here by hand.
    static constexpr std::string_view name = "HistoryPanel::Dependencies";
    // The 24 entries stand for direct members. topBarActions and feedNeighbours therefore take one
    // line each, whatever they contain; what lies inside a member is not reached through this
    // table.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(HistoryPanel::Dependencies, store),
        TESSALY_HOOK(HistoryPanel::Dependencies, semanticSearch),
        TESSALY_HOOK(HistoryPanel::Dependencies, settings),
        TESSALY_HOOK(HistoryPanel::Dependencies, clock),
        TESSALY_HOOK(HistoryPanel::Dependencies, notifications),
        TESSALY_HOOK(HistoryPanel::Dependencies, windowSystem),
        TESSALY_HOOK(HistoryPanel::Dependencies, motion),
        TESSALY_HOOK(HistoryPanel::Dependencies, thumbnails),
        TESSALY_HOOK(HistoryPanel::Dependencies, handoff),
        TESSALY_HOOK(HistoryPanel::Dependencies, ownPid),
        TESSALY_HOOK(HistoryPanel::Dependencies, onboardingDone),
        TESSALY_HOOK(HistoryPanel::Dependencies, onboardingPutAway),
        TESSALY_HOOK(HistoryPanel::Dependencies, captureEnabled),
        TESSALY_HOOK(HistoryPanel::Dependencies, performCapture),
        TESSALY_HOOK(HistoryPanel::Dependencies, topBarActions),
        TESSALY_HOOK(HistoryPanel::Dependencies, feedNeighbours),
        TESSALY_HOOK(HistoryPanel::Dependencies, updateHotZone),
        TESSALY_HOOK(HistoryPanel::Dependencies, dismissCoachmark),
        TESSALY_HOOK(HistoryPanel::Dependencies, wrapContent),
        TESSALY_HOOK(HistoryPanel::Dependencies, syncSettled),
        TESSALY_HOOK(HistoryPanel::Dependencies, presentOnboarding),
        TESSALY_HOOK(HistoryPanel::Dependencies, pointerEnteredPanel),
        TESSALY_HOOK(HistoryPanel::Dependencies, pointerLeftPanel),
        TESSALY_HOOK(HistoryPanel::Dependencies, completeFeedNeighbours),
    };
};

template<>
struct HookList<PanelTopBar::Actions> {
    static constexpr std::string_view name = "PanelTopBar::Actions";
    // The macro turns the member's identifier into its name unchanged, so the first of these 13
    // entries is called "onClose", prefix included.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(PanelTopBar::Actions, onClose),
        TESSALY_HOOK(PanelTopBar::Actions, onRegion),
        TESSALY_HOOK(PanelTopBar::Actions, onWindow),
        TESSALY_HOOK(PanelTopBar::Actions, onScreen),
        TESSALY_HOOK(PanelTopBar::Actions, onScrollingCapture),
        TESSALY_HOOK(PanelTopBar::Actions, onSettings),
        TESSALY_HOOK(PanelTopBar::Actions, onTrash),
        TESSALY_HOOK(PanelTopBar::Actions, onRefresh),
        TESSALY_HOOK(PanelTopBar::Actions, onAbout),
        TESSALY_HOOK(PanelTopBar::Actions, onQuit),
        TESSALY_HOOK(PanelTopBar::Actions, registerPanelClose),
        TESSALY_HOOK(PanelTopBar::Actions, captureDigits),
        TESSALY_HOOK(PanelTopBar::Actions, isFeatureEnabled),
    };
};

template<>
struct HookList<FeedScreenNeighbours> {
    static constexpr std::string_view name = "FeedScreenNeighbours";
    // This struct stands in the namespace itself and not inside a class, so its name needs no
    // qualifier. Its 19 entries follow the same rule as the others: one line for each member, in
    // declaration order.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(FeedScreenNeighbours, quickLook),
        TESSALY_HOOK(FeedScreenNeighbours, editor),
        TESSALY_HOOK(FeedScreenNeighbours, importFiles),
        TESSALY_HOOK(FeedScreenNeighbours, toasts),
        TESSALY_HOOK(FeedScreenNeighbours, shareShot),
        TESSALY_HOOK(FeedScreenNeighbours, sharePicker),
        TESSALY_HOOK(FeedScreenNeighbours, notifications),
        TESSALY_HOOK(FeedScreenNeighbours, progress),
        TESSALY_HOOK(FeedScreenNeighbours, overallProgress),
        TESSALY_HOOK(FeedScreenNeighbours, motion),
        TESSALY_HOOK(FeedScreenNeighbours, isPanelVisible),
        TESSALY_HOOK(FeedScreenNeighbours, revealPanel),
        TESSALY_HOOK(FeedScreenNeighbours, originals),
        TESSALY_HOOK(FeedScreenNeighbours, activity),
        TESSALY_HOOK(FeedScreenNeighbours, holdPanel),
        TESSALY_HOOK(FeedScreenNeighbours, hidePanelAfterDropOut),
        TESSALY_HOOK(FeedScreenNeighbours, onboardingDoneSetup),
        TESSALY_HOOK(FeedScreenNeighbours, pasteboard),
        TESSALY_HOOK(FeedScreenNeighbours, cloud),
    };
};

template<>
struct HookList<HistoryPanelPresenter::Dependencies> {
    static constexpr std::string_view name = "HistoryPanelPresenter::Dependencies";
    // The primary HookList template is declared but not defined. Without this specialization,
    // HasHookList would be false for the struct and the assertion below would not compile.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(HistoryPanelPresenter::Dependencies, surface),
        TESSALY_HOOK(HistoryPanelPresenter::Dependencies, servicesReady),
        TESSALY_HOOK(HistoryPanelPresenter::Dependencies, contentInstalled),
    };
};

template<>
struct HookList<QuickLookPreview::Services> {
    static constexpr std::string_view name = "QuickLookPreview::Services";
    // For an object s of this struct, the entry named "loadImage" gives s.*member, which is
    // s.loadImage itself and not a copy, so a reader sees the member as it is at that moment.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(QuickLookPreview::Services, store),
        TESSALY_HOOK(QuickLookPreview::Services, clock),
        TESSALY_HOOK(QuickLookPreview::Services, loadImage),
        TESSALY_HOOK(QuickLookPreview::Services, summarizer),
        TESSALY_HOOK(QuickLookPreview::Services, barcodeReader),
        TESSALY_HOOK(QuickLookPreview::Services, liveTextCache),
        TESSALY_HOOK(QuickLookPreview::Services, defaults),
    };
};

template<>
struct HookList<QuickLookInfoColumn::Actions> {
    static constexpr std::string_view name = "QuickLookInfoColumn::Actions";
    // The lines searchQuery and setSearchQuery stay apart, sixth and eighth of eight, because the
    // order is that of the declarations; do not sort or group them.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(QuickLookInfoColumn::Actions, reveal),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, enqueueUserRetry),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, clock),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, pasteboard),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, openURL),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, searchQuery),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, mapsSearchHost),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, setSearchQuery),
    };
};

template<>
struct HookList<QuickLookContentView::Services> {
    static constexpr std::string_view name = "QuickLookContentView::Services";
    // This Services is a different type from QuickLookPreview::Services, and the qualified name in
    // each line keeps the two specializations from being mixed up: the macro takes both the type
    // and the pointer from it.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(QuickLookContentView::Services, pasteboard),
        TESSALY_HOOK(QuickLookContentView::Services, toasts),
        TESSALY_HOOK(QuickLookContentView::Services, info),
    };
};

template<>
struct HookList<QuickLookWindow::Dependencies> {
    static constexpr std::string_view name = "QuickLookWindow::Dependencies";
    // The names are views of string literals, which live as long as the program, so a reader may
    // keep a name after it has finished with the table.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(QuickLookWindow::Dependencies, preview),
        TESSALY_HOOK(QuickLookWindow::Dependencies, content),
        TESSALY_HOOK(QuickLookWindow::Dependencies, excludedWindow),
    };
};

// With 24 lines above, this holds only while the struct has 24 members; a member added without its
// line makes it 24 against 25. The comparison is of counts alone, so a line must not be repeated
// to make the numbers meet.
static_assert(hookListNamesEveryMember<HistoryPanel::Dependencies>(),
    "a member of HistoryPanel::Dependencies is missing from its HookList");
// Removing a member is caught earlier than here: its TESSALY_HOOK line then takes the address of
// something that no longer exists.
static_assert(hookListNamesEveryMember<PanelTopBar::Actions>(),
    "a member of PanelTopBar::Actions is missing from its HookList");
static_assert(hookListNamesEveryMember<FeedScreenNeighbours>(),
    "a member of FeedScreenNeighbours is missing from its HookList");
static_assert(hookListNamesEveryMember<HistoryPanelPresenter::Dependencies>(),
    "a member of HistoryPanelPresenter::Dependencies is missing from its HookList");
// The length is read from the tuple's type by std::tuple_size_v, so the check needs no Services
// object and costs nothing at run time.
static_assert(hookListNamesEveryMember<QuickLookPreview::Services>(),
    "a member of QuickLookPreview::Services is missing from its HookList");
static_assert(hookListNamesEveryMember<QuickLookInfoColumn::Actions>(),
    "a member of QuickLookInfoColumn::Actions is missing from its HookList");
static_assert(hookListNamesEveryMember<QuickLookContentView::Services>(),
    "a member of QuickLookContentView::Services is missing from its HookList");
// The assertions must come after the specializations: naming HookList<S>::members before its
// specialization is declared would meet the undefined primary template.
static_assert(hookListNamesEveryMember<QuickLookWindow::Dependencies>(),
    "a member of QuickLookWindow::Dependencies is missing from its HookList");

} // namespace tessaly
