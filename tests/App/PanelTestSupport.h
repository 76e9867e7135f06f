#pragma once

// Shared fixture of the panel tests: the feed fixture (store, settings, manual clock,
// notifications) with a history panel over a desktop layer the test drives (or the real X11
// one), motion reduced unless a test asks for the slide.

#include "FeedTestSupport.h"

#include "Platform/Appearance/FakeMotionPreferenceSource.h"
#include "Platform/PanelWindow/FakePanelWindowSystem.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/PanelAnchorWindow.h"
#include "tessaly/Panel/PanelAutoHide.h"

#include <QEvent>
#include <QObject>
#include <QStringList>

namespace tessaly::test {

// Counts the paints of the widgets it is installed on.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(int &paints)
        : m_paints(paints)
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    int &m_paints;
};


// A 1920x1080 display with a 25 px bar at the top: visible frame y 0, height 1055.
inline PanelScreen fullHdScreen()
{
    return { QStringLiteral("one"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1055) };
}

class PanelFixture : public FeedFixture {
public:
    explicit PanelFixture(PanelWindowSystem *windowSystem = nullptr)
        : fakeWindows({ fullHdScreen() })
        , motion(true)
        , thumbnails(clock, nullptr, uint64_t(1) << 30)
    {
        windows = windowSystem ? windowSystem : &fakeWindows;
        QObject::connect(&notifications, &InProcessNotificationCenter::posted,
            [this](const QString &name) { posted.append(name); });
    }
    ~PanelFixture() { panel.reset(); }

    void makePanel()
    {
        HistoryPanel::Dependencies deps;
        deps.store = [this] { return store.get(); };
        deps.settings = settings.get();
        deps.clock = &clock;
        deps.notifications = &notifications;
        deps.windowSystem = windows;
        deps.motion = &motion;
        deps.ownPid = 4242;
        deps.onboardingDone = [] { return true; };
        deps.feedNeighbours.toasts = &toasts;
        deps.thumbnails = &thumbnails;
        if (customise)
            customise(deps);
        panel = std::make_unique<HistoryPanel>(std::move(deps));
        ASSERT_TRUE(panel->createWindow());
        panel->showAnchor([this](bool continuingDrag) {
            reveals.append(continuingDrag);
            panel->setPinned();
            panel->slideIn(continuingDrag);
        });
    }
    HistoryPanelController &controller() { return panel->controller(); }
    QRectF windowFrame() { return *controller().windowFrame(); }
    QRectF anchorFrame() { return windows->fromNative(panel->anchor().panel()->geometry()); }

    FakePanelWindowSystem fakeWindows;
    PanelWindowSystem *windows = nullptr;
    FakeMotionPreferenceSource motion;
    ThumbnailCache thumbnails;
    // Changes the panel's dependencies before makePanel() builds it.
    std::function<void(HistoryPanel::Dependencies &)> customise;
    std::unique_ptr<HistoryPanel> panel;
    QStringList posted;
    QList<bool> reveals;
};

} // namespace tessaly::test
